// The two handshakes every display speaks before anything else: who it is
// (type code) and which protocol generation its firmware implements.
#ifndef KV_SIM_IDENTITYHANDLERS_H
#define KV_SIM_IDENTITYHANDLERS_H

#include "sim/SimHandler.h"

namespace KvSim {

// 0xFF → 0xFE, type code.
class IdentificationHandler final : public SimHandler {
public:
    static constexpr std::uint8_t kRequest = 0xFF;
    static constexpr std::uint8_t kReply = 0xFE;

    const char* name() const override { return "identification"; }
    SimMatch handle(SimDisplay& display, const std::uint8_t* data, std::size_t size) override;
};

// 0x0C → 0x06 0x0C high low 0x16; the computer confirms with 0x06 0x16.
class ProtocolVersionHandler final : public SimHandler {
public:
    static constexpr std::uint8_t kRequest = 0x0C;
    static constexpr std::uint8_t kAck = 0x06;
    static constexpr std::uint8_t kEnd = 0x16;

    const char* name() const override { return "version"; }
    SimMatch handle(SimDisplay& display, const std::uint8_t* data, std::size_t size) override;
    void sessionEnded(SimDisplay& display) override { awaitingConfirmation = false; }

    // How often the computer confirmed a version answer.
    unsigned confirmations() const { return confirmed; }

private:
    bool awaitingConfirmation = false;
    unsigned confirmed = 0;
};

}  // namespace KvSim

#endif
