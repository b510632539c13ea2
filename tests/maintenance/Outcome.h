// What a call ended with: no failure, or the failure's class and message.
#ifndef KV_TESTS_MAINTENANCE_OUTCOME_H
#define KV_TESTS_MAINTENANCE_OUTCOME_H

#include <string>
#include <typeinfo>

#include "platform/KvException.h"

namespace KvTest {

struct Outcome {
    bool failed = false;
    const std::type_info* type = nullptr;
    std::string message;

    template <typename Exception>
    bool is() const { return failed && *type == typeid(Exception); }
};

template <typename Call>
Outcome outcomeOf(Call&& call)
{
    Outcome outcome;
    try {
        call();
    } catch (const KvCom::KvException& e) {
        outcome.failed = true;
        outcome.type = &typeid(e);
        outcome.message = KvCom::toUtf8(e.getMessage());
    }
    return outcome;
}

}  // namespace KvTest

#endif
