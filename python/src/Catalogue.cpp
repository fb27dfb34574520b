// tavrolin.units, tavrolin.unit and tavrolin.quantities: the unit catalogue
// as rows of (name, quantity, basis, factor, offset).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>

#include "ConversionPlan.h"
#include "Errors.h"
#include "Module.h"
#include "units/Quantity.h"
#include "units/UnitCatalogue.h"

namespace tavrolin::python {

namespace {

constexpr std::size_t SUGGESTIONS = 3;

std::string quantityOf(std::int32_t index) {
    return std::string(quantityName(UnitCatalogue[index].quantity));
}

std::string described(std::int32_t index) {
    return "\"" + CString(UnitCatalogue[index].name).toUtf8() + "\" (" + quantityOf(index) + ")";
}

py::tuple rowTuple(std::size_t index) {
    const UnitDef& row = UnitCatalogue[index];
    return py::make_tuple(CString(row.name).toUtf8(), quantityOf(static_cast<std::int32_t>(index)),
                          static_cast<int>(row.basis), row.factor, row.offset);
}

py::list quantities() {
    py::list names;
    for (std::size_t i = 0; i < QUANTITY_COUNT; ++i) names.append(std::string(quantityName(static_cast<Quantity>(i))));
    return names;
}

py::list units(const std::optional<std::string>& quantity) {
    std::optional<Quantity> only;
    if (quantity) {
        only = quantityByName(*quantity);
        if (!only) throw py::value_error("no quantity is named '" + *quantity + "'; tavrolin.quantities() lists them");
    }
    py::list rows;
    for (std::size_t i = 0; i < UNIT_COUNT; ++i)
        if (!only || UnitCatalogue[i].quantity == *only) rows.append(rowTuple(i));
    return rows;
}

py::tuple unit(const std::string& name) {
    const CString wide = CString::fromUtf8(name);
    const std::int32_t index = findUnitIndex(wide);
    if (index < 0)
        raiseUnknownUnit("Unit String = \"" + name + "\" is not in the unit catalogue", name,
                         suggestUnits(wide, SUGGESTIONS));
    return rowTuple(static_cast<std::size_t>(index));
}

}  // namespace

std::vector<std::string> suggestionsFor(const CString& name) { return suggestUnits(name, SUGGESTIONS); }

// The rule of the `value` command: a name handed through has no quantity, so
// there is nothing to compare; two rows must measure one quantity or forms
// of one that the basis step joins, and such a join needs the molar mass or
// density it takes to be above 0 (here the defaults of 1 count as given).
void checkCompatible(const ResolvedUnit& from, const ResolvedUnit& to, double molarMass, double molarDensity) {
    if (from.passThrough || to.passThrough) return;
    const std::string fromName = from.name.toUtf8(), toName = to.name.toUtf8();
    const std::string fromQuantity = quantityOf(from.index), toQuantity = quantityOf(to.index);
    const std::string pair = described(from.index) + " into " + described(to.index);
    if (!unitsCompatible(from.index, to.index))
        raiseIncompatibleUnits("cannot convert " + pair + ": they measure different quantities", fromName,
                               toName, fromQuantity, toQuantity);
    if (fromQuantity == toQuantity) return;
    const UnitBasis a = UnitCatalogue[from.index].basis, b = UnitCatalogue[to.index].basis;
    const auto uses = [&](UnitBasis amount, UnitBasis perAmount) {
        return a == amount || a == perAmount || b == amount || b == perAmount;
    };
    std::string needs;
    if (uses(BASIS_MASS, BASIS_PER_MASS) && !(molarMass > 0)) needs = "molar_mass (kg/kmole, above 0)";
    if (uses(BASIS_VOLUME, BASIS_PER_VOLUME) && !(molarDensity > 0))
        needs += (needs.empty() ? "" : " and ") + std::string("molar_density (kmole/Cubic m, above 0)");
    if (!needs.empty()) throw py::value_error("converting " + pair + " needs " + needs);
}

void addCatalogue(py::module_& m) {
    using namespace py::literals;
    m.def("units", &units, "quantity"_a = py::none());
    m.def("unit", &unit, "name"_a);
    m.def("quantities", &quantities);
}

}  // namespace tavrolin::python
