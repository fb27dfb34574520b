// The kinds of quantity that group the unit catalogue, and what follows from
// them: which units may be converted into which, and near names for a unit
// name the catalogue lacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrolin/String.h"

namespace tavrolin {

// One value per group of the catalogue: the rows of one quantity share one
// reference unit. The names are the CamelCase words that quantityName gives.
enum class Quantity : std::uint8_t {
    Temperature,
    TemperatureChangeRate,
    Volume,
    Mass,
    Mole,
    Percent,
    BedVolume,
    Acceleration,
    MassRatio,
    Energy,
    Area,
    VolumeFlowRate,
    MassDensity,
    MoleDensity,
    MassFlowRate,
    MoleFlowRate,
    StandardGasFlow,
    Length,
    Pressure,
    Time,
    Viscosity,
    MolarEnergy,
    BedVolumeRate,
    MolarHeatCapacity,
    SpecificEnergy,
    Power,
    MolarVolume,
    MolarMass,
    ThermalConductivity,
    HeatTransferCoefficient,
    RotationalSpeed,
    SpecificHeatCapacity,
    Angle,
    ReciprocalLength,
    VolumeFlux,
    LengthPerMass,
    MassFlux,
    Frequency,
    Velocity,
    Force,
    ForcePerLength,
    Currency,
    CurrencyPerMass,
    CurrencyPerMole,
    CurrencyPerVolume,
    CurrencyPerEnergy,
    CurrencyPerTime,
};

constexpr std::size_t QUANTITY_COUNT = static_cast<std::size_t>(Quantity::CurrencyPerTime) + 1;

// The quantity's name, e.g. "MassFlowRate".
std::string_view quantityName(Quantity quantity);

// The quantity of that name, compared without regard to letter case.
std::optional<Quantity> quantityByName(std::string_view name);

// True when a value in catalogue row `fromRow` can be expressed in row
// `toRow`: both rows measure the same quantity, or the mass, mole and volume
// forms of one quantity that the basis step joins through a molar mass or a
// molar density (kg/h and kmole/h, J/kg and J/kmole, USD/kg and USD/gal).
// False when either row is not a catalogue position.
bool unitsCompatible(std::int32_t fromRow, std::int32_t toRow);

// Up to `max` quantity names near `name` (a few letters apart, letter case
// aside, or holding it whole), nearest first, for a "did you mean".
std::vector<std::string> suggestQuantities(std::string_view name, std::size_t max);

// True when catalogue row `row`'s basis code tells a basis: its quantity is
// one of the mass, mole and volume forms that the basis step joins (kg/h,
// kmole/h, m3/h), or its code asks for a step of its own (a mass ratio).
// The mole code of every other row stands for "no basis": the step it
// names, none, is what such a unit needs.
bool hasBasis(std::int32_t row);

// Up to `max` catalogue names near `name` for a "did you mean", nearest
// first: our name of the unit when `name` is another tool's spelling of it
// (degF gives "F", lbm "lb"; units/ForeignUnitNames.h), then names that
// differ by a few letters without regard to letter case, then names that
// hold `name` whole. Each name appears once, in UTF-8. Suggestions only: no
// lookup or conversion accepts another tool's spelling.
// A name longer than MAX_UNIT_NAME_LENGTH gets none.
std::vector<std::string> suggestUnits(const CString& name, std::size_t max);

// The most characters a unit name may hold: what a text column of a project
// or a UOM set stores.
inline constexpr std::size_t MAX_UNIT_NAME_LENGTH = 255;

}  // namespace tavrolin
