/*
 * Answers the two short handshakes with the type code and the protocol version; after a version
 * answer a flag waits for the computer's confirmation.
 */
#include "sim/IdentityHandlers.h"

#include "sim/SimDisplay.h"

namespace KvSim {

SimMatch IdentificationHandler::handle(SimDisplay& display, const std::uint8_t* data, std::size_t size)
{
    if (data[0] != kRequest)
        return SimMatch::none();
    display.answer({kReply, display.deviceType()});
    return SimMatch::consumed(1);
}

SimMatch ProtocolVersionHandler::handle(SimDisplay& display, const std::uint8_t* data, std::size_t size)
{
    // Without a version answer just before it, 0x06 is left to other handlers.
    if (awaitingConfirmation && data[0] == kAck) {
        if (size < 2)
            return SimMatch::incomplete();
        awaitingConfirmation = false;
        if (data[1] != kEnd)
            return SimMatch::none();
        ++confirmed;
        return SimMatch::consumed(2);
    }
    // Another byte in place of the confirmation cancels the wait and may itself be a new request.
    awaitingConfirmation = false;
    if (data[0] != kRequest || !display.answersVersion())
        return SimMatch::none();
    unsigned v = static_cast<unsigned>(display.protocolVersion()) & 0xFFFFu;
    display.answer({kAck, kRequest, static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v & 0xFF), kEnd});
    awaitingConfirmation = true;
    return SimMatch::consumed(1);
}

}  // namespace KvSim
