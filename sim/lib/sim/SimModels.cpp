#include "sim/SimModels.h"

namespace KvSim {

namespace {
using R = ServiceRecord;
using S = SerialNumberWay;
}  // namespace

const std::vector<SimModel>& simModels()
{
    static const std::vector<SimModel> models = {
        {1, "Corvel 24", R::None, S::None},
        {2, "Corvel 24", R::None, S::None},
        {4, "JNR", R::None, S::None},
        {5, "Sindra", R::FromVersion2, S::InfoMode},
        {50, "Velkor", R::None, S::InfoMode},
        {53, "Kestrin", R::None, S::None},
        {54, "Lintra 64", R::Kept, S::InfoMode},
        {56, "Lintra 88", R::Kept, S::InfoMode},
        {68, "Mirlo", R::Kept, S::InfoMode},
        {84, "Falora", R::Kept, S::Framed},
        {100, "", R::Kept, S::None},
        {114, "Tobric", R::FromVersion2, S::InfoMode},
        {116, "Pellin 40", R::FromVersion2, S::InfoMode},
        {120, "Pellin 80", R::FromVersion2, S::InfoMode},
        {128, "Corvel 24", R::None, S::None},
        {129, "Dunmere 16", R::Kept, S::Framed},
        {130, "Dunmere 20", R::Kept, S::Framed},
        {131, "Dunmere 32", R::Kept, S::Framed},
        {132, "Dunmere 40", R::Kept, S::Framed},
        {134, "Dunmere 64", R::Kept, S::Framed},
        {135, "Dunmere 80", R::Kept, S::Framed},
        {136, "Corvel 84", R::None, S::None},
        {137, "Corvel 24", R::None, S::None},
        {138, "Dunmere 48", R::Kept, S::Framed},
        {139, "Dunmere 160", R::Kept, S::Framed},
        {144, "Quenby", R::None, S::Quenby},
    };
    return models;
}

const SimModel* findSimModel(std::uint8_t type)
{
    for (const SimModel& m : simModels())
        if (m.type == type)
            return &m;
    return nullptr;
}

bool keepsServiceRecord(std::uint8_t type, int version)
{
    const SimModel* model = findSimModel(type);
    if (!model)
        return false;
    switch (model->serviceRecord) {
    case R::Kept: return true;
    case R::FromVersion2: return version >= 2;
    case R::None: return false;
    }
    return false;
}

}  // namespace KvSim
