/*
 * Carries bytes from the computer to the protocol handlers and their answers back to the
 * transport. receive() traces the input, charges it to the line budget, appends it to the pending
 * bytes and lets dispatch() offer these to the handlers; a handler calls answer(), which applies
 * the faults and fills the outbox that takeOutput() empties. All this runs in the caller's thread.
 * The lock is recursive because handlers call back into the display while receive() still holds
 * it.
 */
#include "sim/SimDisplay.h"

#include <algorithm>
#include <stdexcept>

#include "sim/IdentityHandlers.h"

namespace KvSim {

SimDisplay::SimDisplay(std::uint8_t deviceType, int protocolVersion) : type(deviceType), version(protocolVersion)
{
    // The version handler goes first so that it sees every byte after its
    // answer and knows when the computer did not confirm it.
    addHandler(std::make_unique<ProtocolVersionHandler>());
    addHandler(std::make_unique<IdentificationHandler>());
}

SimDisplay::~SimDisplay() = default;

std::uint8_t SimDisplay::deviceType() const
{
    std::lock_guard<std::recursive_mutex> g(lock);
    return type;
}

void SimDisplay::setDeviceType(std::uint8_t t)
{
    std::lock_guard<std::recursive_mutex> g(lock);
    type = t;
}

int SimDisplay::protocolVersion() const
{
    std::lock_guard<std::recursive_mutex> g(lock);
    return version;
}

void SimDisplay::setProtocolVersion(int v)
{
    std::lock_guard<std::recursive_mutex> g(lock);
    version = v;
}

bool SimDisplay::answersVersion() const
{
    std::lock_guard<std::recursive_mutex> g(lock);
    return versionAnswered;
}

void SimDisplay::setAnswersVersion(bool answers)
{
    std::lock_guard<std::recursive_mutex> g(lock);
    versionAnswered = answers;
}

// The display owns the handler from here on. Handlers are held by pointer and not removed again,
// so the returned reference stays valid while the list grows, for as long as the display lives.
SimHandler& SimDisplay::addHandler(std::unique_ptr<SimHandler> h)
{
    std::lock_guard<std::recursive_mutex> g(lock);
    handlers.push_back(std::move(h));
    return *handlers.back();
}

SimHandler* SimDisplay::findHandler(const std::string& name) const
{
    std::lock_guard<std::recursive_mutex> g(lock);
    for (const auto& h : handlers)
        if (name == h->name())
            return h.get();
    return nullptr;
}

std::vector<SimOption> SimDisplay::options() const
{
    std::lock_guard<std::recursive_mutex> g(lock);
    // Handlers of one family for several models may share a setting.
    std::vector<SimOption> all;
    // For a shared key the handler added first wins: its kind is the one setOption() parses by.
    for (const auto& h : handlers)
        for (SimOption& o : h->options())
            if (std::none_of(all.begin(), all.end(), [&](const SimOption& a) { return a.key == o.key; }))
                all.push_back(std::move(o));
    return all;
}

void SimDisplay::setOption(const std::string& key, const std::string& value)
{
    for (const SimOption& o : options()) {
        if (o.key != key)
            continue;
        switch (o.kind) {
        case SimOptionKind::Text:
            sharedState.setText(key, value);
            return;
        case SimOptionKind::Hex:
            // A malformed value throws while it is parsed, before the state is touched, so the old
            // setting survives.
            sharedState.set(key, parseHex(value));
            return;
        case SimOptionKind::Number:
            // The range is that of a 32-bit int. Its lower end is written as a difference because
            // 2147483648 does not fit a long of 32 bits.
            sharedState.setNumber(key, parseNumber(value, -2147483647L - 1, 2147483647L));
            return;
        }
    }
    std::string known;
    for (const SimOption& o : options())
        known += (known.empty() ? "" : ", ") + o.key;
    throw std::invalid_argument("unknown setting \"" + key + "\"" +
        (known.empty() ? std::string(" (this display has none)") : " (known: " + known + ")"));
}

void SimDisplay::addFault(SimFault fault)
{
    std::lock_guard<std::recursive_mutex> g(lock);
    if (fault.kind == SimFaultKind::Disconnect) {
        // A disconnect is not kept as a rule but as the number of bytes the line still carries,
        // counted from now. Of several, the one that strikes first wins: with 40 bytes left, a new
        // limit of 100 changes nothing and one of 10 replaces it.
        if (!lineBudgetSet || fault.afterBytes < lineBudget)
            lineBudget = fault.afterBytes;
        lineBudgetSet = true;
        if (lineBudget == 0)
            cut = true;
        return;
    }
    faults.push_back(std::move(fault));
}

// Also brings a dead line back to life. The answer counts go on, so a rule added afterwards must
// number its answers from answerCount() or the handler's own count, not from 0.
void SimDisplay::clearFaults()
{
    std::lock_guard<std::recursive_mutex> g(lock);
    faults.clear();
    lineBudgetSet = false;
    lineBudget = 0;
    cut = false;
}

bool SimDisplay::disconnected() const
{
    std::lock_guard<std::recursive_mutex> g(lock);
    return cut;
}

Bytes SimDisplay::unhandledInput() const
{
    std::lock_guard<std::recursive_mutex> g(lock);
    return unhandled;
}

// Cuts size down to what the line still carries and charges it. With 10 bytes left, 8 received
// bytes leave 2, and an answer of 5 is then cut to 2 and kills the line. That call still returns
// true, since its 2 bytes get through; later calls give false and size 0.
bool SimDisplay::spendLineBudget(std::size_t& size)
{
    if (cut) {
        size = 0;
        return false;
    }
    if (!lineBudgetSet)
        return true;
    size = std::min(size, lineBudget);
    lineBudget -= size;
    if (lineBudget == 0)
        cut = true;
    return true;
}

void SimDisplay::receive(const std::uint8_t* data, std::size_t size)
{
    std::lock_guard<std::recursive_mutex> g(lock);
    // The computer's side of the line: every byte it wrote, even into a dead line.
    lineTrace.record(SimEvent::ToDisplay, data, size);
    std::size_t arriving = size;
    if (!spendLineBudget(arriving) || arriving == 0)
        return;
    pending.insert(pending.end(), data, data + arriving);
    dispatch();
}

// Takes commands off the front of the pending bytes until none are left or a handler waits for
// more. The order is built anew each round, because a command just handled may have begun or ended
// an exchange.
void SimDisplay::dispatch()
{
    while (!pending.empty()) {
        bool consumed = false;
        bool waiting = false;
        std::vector<SimHandler*> order;
        for (const auto& h : handlers)
            if (h->midExchange())
                order.push_back(h.get());
        for (const auto& h : handlers)
            if (!h->midExchange())
                order.push_back(h.get());
        for (SimHandler* h : order) {
            answering = h;
            SimMatch m = h->handle(*this, pending.data(), pending.size());
            answering = nullptr;
            if (m.kind == SimMatch::Consumed) {
                // At least one byte goes, so that a match of length 0 cannot loop forever, and at
                // most what is there.
                std::size_t n = std::min(std::max<std::size_t>(m.length, 1), pending.size());
                pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
                consumed = true;
                break;
            }
            if (m.kind == SimMatch::Incomplete) {
                waiting = true;
                break;
            }
        }
        if (waiting)
            return;
        // Only the first byte is given up; the next round tries again one byte further on, which
        // finds a command behind line noise.
        if (!consumed) {
            unhandled.push_back(pending.front());
            pending.erase(pending.begin());
        }
    }
}

void SimDisplay::answer(Bytes bytes, std::uint32_t delayMs)
{
    std::lock_guard<std::recursive_mutex> g(lock);
    std::string name = answering ? answering->name() : "";
    if (answerObserver)
        answerObserver(name, bytes);
    // Each answer is numbered twice from 0: among those of its handler and, under the empty name,
    // among all. If two other answers came before the first one from "serviceinfo", mine is 0 and
    // overall is 2; a rule that names a handler is checked against mine, one without against
    // overall. Answers that a fault swallows count too.
    long mine = answersGiven[name]++;
    long overall = name.empty() ? mine : answersGiven[""]++;
    for (const SimFault& f : faults)
        if (f.hits(name, f.handler.empty() ? overall : mine))
            bytes = f.apply(bytes);
    // The budget is charged after the faults, so a truncated answer costs only the bytes that were
    // kept.
    std::size_t size = bytes.size();
    spendLineBudget(size);
    bytes.resize(size);
    if (bytes.empty())
        return;
    lineTrace.record(SimEvent::FromDisplay, bytes.data(), bytes.size());
    outbox.push_back({std::move(bytes), delayMs});
}

long SimDisplay::answerCount() const
{
    std::lock_guard<std::recursive_mutex> g(lock);
    auto all = answersGiven.find("");
    return all == answersGiven.end() ? 0 : all->second;
}

void SimDisplay::setAnswerObserver(std::function<void(const std::string&, const Bytes&)> observer)
{
    std::lock_guard<std::recursive_mutex> g(lock);
    answerObserver = std::move(observer);
}

std::vector<SimOutput> SimDisplay::takeOutput()
{
    std::lock_guard<std::recursive_mutex> g(lock);
    std::vector<SimOutput> out;
    out.swap(outbox);
    return out;
}

// Queued answers, faults and a cut line outlast the session; a transport that wants the old
// answers gone calls takeOutput() as well.
void SimDisplay::endSession()
{
    std::lock_guard<std::recursive_mutex> g(lock);
    pending.clear();
    for (const auto& h : handlers)
        h->sessionEnded(*this);
}

}  // namespace KvSim
