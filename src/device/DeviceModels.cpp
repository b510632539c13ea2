/*
 * Answers questions about a display from its one-byte type code. Names and cell counts come from
 * one table searched through find, while the two group tests compare codes directly and do not
 * consult the table, so a new model may need an entry in both places.
 */
#include "device/DeviceModels.h"

namespace KvCom {
namespace DeviceModels {

namespace {
struct Model {
    std::uint8_t type;
    const char16_t* name;
    int cells;
};

// The code is the only key: 1, 2, 128 and 137 share a name but not a cell count. Code 100 has an
// empty name, 144 a null one.
constexpr Model kModels[] = {
    {1, u"Corvel 24", 0},    {2, u"Corvel 24", 0},     {4, u"JNR", 0},           {5, u"Sindra", 40},
    {50, u"Velkor", 16},     {53, u"Kestrin", 0},      {54, u"Lintra 64", 64},   {56, u"Lintra 88", 88},
    {68, u"Mirlo", 40},      {84, u"Falora", 0},       {100, u"", 0},            {114, u"Tobric", 20},
    {116, u"Pellin 40", 40}, {120, u"Pellin 80", 80},  {128, u"Corvel 24", 20},  {129, u"Dunmere 16", 0},
    {130, u"Dunmere 20", 0}, {131, u"Dunmere 32", 0},  {132, u"Dunmere 40", 0},  {134, u"Dunmere 64", 0},
    {135, u"Dunmere 80", 0}, {136, u"Corvel 84", 80},  {137, u"Corvel 24", 40},  {138, u"Dunmere 48", 0},
    {139, u"Dunmere 160", 0}, {144, nullptr, 8},
};

const Model* find(std::uint8_t type)
{
    for (const Model& m : kModels)
        if (m.type == type)
            return &m;
    return nullptr;
}
}  // namespace

// Null means either an unknown code or 144, whose entry still gives 8 cells.
const char16_t* modelName(std::uint8_t type)
{
    const Model* m = find(type);
    return m ? m->name : nullptr;
}

// Zero is returned for unknown codes and also for listed models whose entry holds 0, such as 53.
int numberOfCells(std::uint8_t type)
{
    const Model* m = find(type);
    return m ? m->cells : 0;
}

bool isBrailleSystemGroup(std::uint8_t type)
{
    return type == kSindra || type == kTobric || type == kPellin40 || type == kPellin80;
}

bool isDunmereGroup(std::uint8_t type)
{
    switch (type) {
    case kDunmere16: case kDunmere20: case kDunmere32: case kDunmere40:
    case kDunmere64: case kDunmere80: case kDunmere48: case kDunmere160:
        return true;
    default:
        return false;
    }
}

}  // namespace DeviceModels
}  // namespace KvCom
