/*
 * Stores byte values by key behind one mutex. The text and number calls build on set() and
 * bytes(), which do the locking, and reads return copies that later changes do not touch.
 */
#include "sim/SimState.h"

#include <cstdlib>

namespace KvSim {

void SimState::set(const std::string& key, Bytes value)
{
    std::lock_guard<std::mutex> g(lock);
    values[key] = std::move(value);
}

void SimState::setText(const std::string& key, const std::string& value)
{
    set(key, Bytes(value.begin(), value.end()));
}

void SimState::setNumber(const std::string& key, long long value)
{
    setText(key, std::to_string(value));
}

void SimState::erase(const std::string& key)
{
    std::lock_guard<std::mutex> g(lock);
    values.erase(key);
}

bool SimState::has(const std::string& key) const
{
    std::lock_guard<std::mutex> g(lock);
    return values.count(key) != 0;
}

Bytes SimState::bytes(const std::string& key) const
{
    std::lock_guard<std::mutex> g(lock);
    auto it = values.find(key);
    return it == values.end() ? Bytes{} : it->second;
}

std::string SimState::text(const std::string& key) const
{
    Bytes b = bytes(key);
    return std::string(b.begin(), b.end());
}

long long SimState::number(const std::string& key, long long fallback) const
{
    // has() and text() lock separately, so the key may vanish in between; the empty text then
    // gives the fallback as well.
    if (!has(key))
        return fallback;
    std::string t = text(key);
    char* end = nullptr;
    // Base 0 reads "0x10" as 16 and "010" as 8; trailing characters, as in "12x", give the
    // fallback.
    long long v = std::strtoll(t.c_str(), &end, 0);
    return (t.empty() || *end) ? fallback : v;
}

std::map<std::string, Bytes> SimState::all() const
{
    std::lock_guard<std::mutex> g(lock);
    return values;
}

}  // namespace KvSim
