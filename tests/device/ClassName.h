// The unqualified class name of an object, for tests that check which
// strategy was chosen.
#ifndef KV_TESTS_DEVICE_CLASSNAME_H
#define KV_TESTS_DEVICE_CLASSNAME_H

#include <cxxabi.h>

#include <cstdlib>
#include <string>
#include <typeinfo>

namespace KvTest {

template <class T>
std::string className(const T& object)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(object).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : typeid(object).name();
    std::free(demangled);
    std::size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

}  // namespace KvTest

#endif
