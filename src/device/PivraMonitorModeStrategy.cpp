/*
 * Runs a monitor session on the calling thread and turns the display's byte stream into listener
 * calls. startMonitorMode switches the output on, then feeds the parser until a stop, a port error
 * or a listener exception ends the loop. The parser first settles which form the stream has, then
 * collects text in line and compares it with last, so that a repeated line is not reported as new.
 * stopMonitorMode acts only through control, which the loop checks before each feed.
 */
#include "device/PivraMonitorModeStrategy.h"

#include <cstring>

#include "protocol/ExtendedFrame.h"
#include "device/MorvaneDevice.h"
#include "platform/Clock.h"
#include "platform/KvException.h"

namespace KvCom {

namespace {

constexpr std::uint8_t kOutputSwitch = 0x0B;
constexpr std::uint8_t kModeOn = 0x07;
constexpr std::uint8_t kModeOff = 0x0A;

constexpr std::uint8_t kEscape = 0xFE;
constexpr std::uint8_t kQuery = 0x37;
constexpr std::uint8_t kQueryAnswer = 0x34;
constexpr std::uint8_t kPosition = 0x47;
constexpr std::uint8_t kLineEnd = 0x4B;
constexpr std::uint8_t kStx = 0x02;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kLineFeed = 0x0A;
// The display counts STX positions 40 higher than it means them.
constexpr int kStxPositionOffset = 40;

}  // namespace

// Strategy

PivraMonitorModeStrategy::~PivraMonitorModeStrategy()
{
    // The stop comes before the wait: a run still looping would keep the lock, and the destructor
    // would block.
    control.stop();
    // The run thread lets go of the run lock last.
    KvLock wait(runLock);
}

void PivraMonitorModeStrategy::switchMonitorOutput(SerialPort& port, bool on)
{
    port.writeByte(kOutputSwitch);
    port.writeByte(on ? 1 : 0);
    port.purge();
}

void PivraMonitorModeStrategy::sendMonitorModeFrame(SerialPort& port, bool on, std::uint8_t deviceType)
{
    try {
        auto frame = ExtendedFrame::build(deviceType, on ? kModeOn : kModeOff);
        port.writeBuffer(frame.data(), static_cast<unsigned>(frame.size()));
        port.purge();
    } catch (const KvException&) {
        // Displays that only know the single-byte switch do not take the frame.
    }
}

void PivraMonitorModeStrategy::startMonitorMode(SerialPort& port, MonitorModeListener* listener,
                                                MorvaneDevice* device)
{
    // Taken before begin, so a second call waits here until the earlier run has finished.
    KvLock hold(runLock);
    if (control.begin() != MonitorRunControl::Start::Started)
        return;
    // Kept until the switch-off has been tried and control has ended; only then does the caller
    // get the exception.
    std::exception_ptr failure;
    try {
        control.enterLoop();
        switchMonitorOutput(port, true);
        sendMonitorModeFrame(port, true, device ? device->getDeviceType() : 0);
        PivraMonitorParser parser(port, listener, device);
        try {
            while (control.looping()) {
                try {
                    parser.feed(port.readByte());
                } catch (const CannotReadFromPortException&) {
                    if (!control.looping())
                        break;
                    sleepMs(kSilencePauseMs);
                } catch (const KvException&) {
                    break;
                }
            }
        } catch (const MonitorListenerFailure& f) {
            failure = f.error;
        } catch (...) {
            failure = std::current_exception();
        }
        // However the run ended, the display stops sending.
        switchMonitorOutput(port, false);
    } catch (const KvException&) {
        // A port that fails ends the run quietly.
    } catch (...) {
        // An exception that already ended the loop wins over one thrown later by the switch-off.
        if (!failure)
            failure = std::current_exception();
    }
    control.end(failure);
    if (failure)
        std::rethrow_exception(failure);
}

// Parser

PivraMonitorParser::PivraMonitorParser(SerialPort& p, MonitorModeListener* l, MorvaneDevice* d)
    : port(p), listener(l), device(d)
{
}

void PivraMonitorParser::feed(std::uint8_t byte)
{
    switch (form) {
    case Form::Unsynchronised:
        if (byte == kEscape) {
            if (port.readByte() == kQuery) {
                port.writeByte(kQueryAnswer);
                form = Form::Escape;
            }
        } else if (byte == kStx) {
            // The byte after STX is skipped and the next one must end the line, so only an empty
            // line settles this form: 0x02 0x29 0x0D does, 0x02 0x29 0x41 does not.
            port.readByte();
            std::uint8_t end = port.readByte();
            if (end == kCarriageReturn || end == kLineFeed)
                form = Form::Stx;
        }
        return;
    case Form::Escape:
        if (byte != kEscape) {
            append(byte);
            return;
        }
        switch (port.readByte()) {
        case kPosition: {
            std::uint8_t p = port.readByte();
            port.readByte();
            // Without collected text the command changes nothing; both positions keep their
            // values.
            if (length == 0)
                return;
            previousPosition = position;
            position = p;
            deliver();
            return;
        }
        case kLineEnd:
            if (length == 0)
                return;
            // This command carries no position, so 0 is reported; a repeated line is dropped and
            // leaves position as it was.
            if (!sameAsLast()) {
                position = 0;
                line[length] = 0;
                tellListener(listener, device, line, 0, 1);
            }
            remember();
            startLine();
            return;
        case kQuery:
            port.writeByte(kQueryAnswer);
            return;
        default:
            return;
        }
    case Form::Stx:
        if (byte == kStx) {
            std::uint8_t p = port.readByte();
            previousPosition = position;
            // A byte of 45 gives position 5, which is reported with the text at the next carriage
            // return.
            position = p - kStxPositionOffset;
        } else if (byte == kCarriageReturn) {
            deliver();
        } else {
            append(byte);
        }
        return;
    }
}

void PivraMonitorParser::append(std::uint8_t byte)
{
    // Control bytes other than the line feed are dropped. Stopping at 511 bytes keeps line[511]
    // free for the terminating zero.
    if ((byte >= 0x20 || byte == kLineFeed) && length < PivraMonitorModeStrategy::kMaxLine)
        line[length++] = byte;
}

bool PivraMonitorParser::sameAsLast() const
{
    return length == lastLength && std::memcmp(line, last, length) == 0;
}

void PivraMonitorParser::remember()
{
    std::memcpy(last, line, length);
    lastLength = length;
    last[lastLength] = 0;
}

void PivraMonitorParser::deliver()
{
    line[length] = 0;
    // The last argument tells new text (1) from an unchanged line whose position moved (0). After
    // "abc" at 3, "abc" at 5 is told with 0, and "abc" at 5 again is not told.
    if (!sameAsLast())
        tellListener(listener, device, line, position, 1);
    else if (previousPosition != position)
        tellListener(listener, device, line, position, 0);
    remember();
    startLine();
}

}  // namespace KvCom
