// The DFX_ functions: each records one binding of a column to a member.
#include "platform/dao/Recordset.h"

#include "platform/dao/Engine.h"

namespace tavrolin {

namespace {
// Output columns are all the layer binds; a binding made under
// CDaoFieldExchange::none counts as one too.
void addBinding(CDaoFieldExchange* fx, const wchar_t* column, CDaoFieldExchange::Kind kind, void* member,
                unsigned options) {
    if (fx == nullptr) return;
    const CString name(column ? column : L"");
    if (fx->fieldType() == CDaoFieldExchange::param)
        dao::fail(DAO_ERR_UNSUPPORTED, dao::LAYER_SOURCE,
                  "The record-set layer takes no parameters; " + name.toUtf8() + " was bound as one");
    fx->add({name, kind, member, options});
}
}  // namespace

void DFX_Long(CDaoFieldExchange* fx, const wchar_t* column, std::int32_t& value, unsigned options) {
    addBinding(fx, column, CDaoFieldExchange::Kind::Long, &value, options);
}

void DFX_Double(CDaoFieldExchange* fx, const wchar_t* column, double& value, unsigned options) {
    addBinding(fx, column, CDaoFieldExchange::Kind::Double, &value, options);
}

// The pre-allocated size is a hint from the bound form: texts are read whole,
// whatever their length.
void DFX_Text(CDaoFieldExchange* fx, const wchar_t* column, CString& value, int /*preAllocSize*/,
              unsigned options) {
    addBinding(fx, column, CDaoFieldExchange::Kind::Text, &value, options);
}

}  // namespace tavrolin
