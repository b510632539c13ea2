/*
 * Keeps a fixed table of display models and answers questions about a type code by searching it.
 * simModels() owns the table, findSimModel() walks it row by row, and usbInterface() and
 * keepsServiceRecord() both go through that search. A code without a row gives null there, which
 * the two turn into SerialBridge and false, so their callers need no null check.
 */
#include "sim/SimModels.h"

namespace KvSim {

namespace {
using R = ServiceRecord;
using S = SerialNumberWay;
using U = UsbInterface;
}  // namespace

const std::vector<SimModel>& simModels()
{
    // Built on the first call and kept until the program ends, so pointers from findSimModel()
    // stay valid. Rows are told apart by type, not by name: 1, 2, 128 and 137 share one.
    static const std::vector<SimModel> models = {
        {1, "Corvel 24", R::None, S::None, U::SerialBridge},
        {2, "Corvel 24", R::None, S::None, U::SerialBridge},
        {4, "JNR", R::None, S::None, U::SerialBridge},
        {5, "Sindra", R::FromVersion2, S::InfoMode, U::SerialBridge},
        {50, "Velkor", R::None, S::InfoMode, U::SerialBridge},
        {53, "Kestrin", R::None, S::None, U::SerialBridge},
        {54, "Lintra 64", R::Kept, S::InfoMode, U::SerialBridge},
        {56, "Lintra 88", R::Kept, S::InfoMode, U::SerialBridge},
        {68, "Mirlo", R::Kept, S::InfoMode, U::SerialBridge},
        {84, "Falora", R::Kept, S::Framed, U::NativeHid},
        {100, "", R::Kept, S::None, U::NativeHid},
        {114, "Tobric", R::FromVersion2, S::InfoMode, U::SerialBridge},
        {116, "Pellin 40", R::FromVersion2, S::InfoMode, U::SerialBridge},
        {120, "Pellin 80", R::FromVersion2, S::InfoMode, U::SerialBridge},
        {128, "Corvel 24", R::None, S::None, U::SerialBridge},
        {129, "Dunmere 16", R::Kept, S::Framed, U::NativeHid},
        {130, "Dunmere 20", R::Kept, S::Framed, U::NativeHid},
        {131, "Dunmere 32", R::Kept, S::Framed, U::NativeHid},
        {132, "Dunmere 40", R::Kept, S::Framed, U::NativeHid},
        {134, "Dunmere 64", R::Kept, S::Framed, U::NativeHid},
        {135, "Dunmere 80", R::Kept, S::Framed, U::NativeHid},
        {136, "Corvel 84", R::None, S::None, U::SerialBridge},
        {137, "Corvel 24", R::None, S::None, U::SerialBridge},
        {138, "Dunmere 48", R::Kept, S::Framed, U::NativeHid},
        {139, "Dunmere 160", R::Kept, S::Framed, U::NativeHid},
        {144, "Quenby", R::None, S::Quenby, U::SerialBridge},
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

UsbInterface usbInterface(std::uint8_t type)
{
    const SimModel* model = findSimModel(type);
    return model ? model->usb : UsbInterface::SerialBridge;
}

// The version counts only for FromVersion2 rows: type 5 gives false at version 1 and true at
// version 2, while type 54 gives true at either.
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
    // Reached only if the field holds a value outside the three enumerators.
    return false;
}

}  // namespace KvSim
