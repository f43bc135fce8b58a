#include "telemetry/telemetry.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "link/access.h"
#include "link/trace.h"

namespace telemetry {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kMinStatusGap{250};          // at most four status messages a second
constexpr std::chrono::seconds kRefreshPeriod{60};  // and one a minute anyway
constexpr milliseconds kGoodbyeWait{1000};          // for online=false to reach the broker
constexpr std::chrono::seconds kReconnectMin{1};    // the wait before trying again, doubled
constexpr std::chrono::seconds kReconnectMax{60};   // after each failure up to this
constexpr int kLoopMs = 500;                        // the network thread's longest wait
constexpr milliseconds kRetryGap{200};              // after the library refused a message
constexpr std::chrono::seconds kAnswerWait{10};     // for the broker's answer to a connection,
                                                    // or one second less than the keep-alive,
                                                    // after which the library gives up itself
// The status goes out once a keep-alive period when that is shorter than kRefreshPeriod, and
// the retained status expires this many of those periods after it was sent: the status of a
// panel that is gone (killed, cut off) is not handed to a later subscriber as the machine's.
constexpr int kStatusExpiryRefreshes = 3;
constexpr int kQosOnline = 1;
constexpr int kQosData = 0;
// Events at least once: the library keeps each until the broker acknowledges it, and sends
// it again after a reconnection when the acknowledgement did not come.
constexpr int kQosEvents = 1;
constexpr size_t kMaxQueuedEvents = 256;
constexpr const char* kOnline = "true";
constexpr const char* kOffline = "false";

struct Client {
    Config config;
    std::string program;
    std::string topicOnline, topicStatus, topicEvents;
    mosquitto* mosq = nullptr;

    std::mutex lock;  // everything below
    std::condition_variable wake;
    Machine machine;
    std::deque<std::string> events;
    bool stopping = false;         // the publisher ends; the goodbye is under way
    bool disconnecting = false;    // Stop's disconnect is under way: no trouble to tell
    bool networkStopping = false;  // the network thread ends
    std::chrono::seconds reconnectDelay = kReconnectMin;
    bool connected = false;
    bool troubleSaid = false;
    bool everConnected = false;
    std::string lastError;  // the library's last error line (a TLS failure says why there)
    std::vector<int> sentWhileStopping;  // message ids, so that Stop sees its goodbye go out
    std::thread publisher;
    std::thread network;
    std::chrono::steady_clock::time_point lastStatus{};
    std::chrono::seconds refreshPeriod = kRefreshPeriod;
    mosquitto_property* statusProperties = nullptr;  // the status's message expiry (MQTT 5)
};

Client* g_client = nullptr;

std::string Where(const Client& c)
{
    return c.config.host + ":" + std::to_string(c.config.port);
}

// One line on standard error and in the trace.
void Say(const Client& c, const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", c.program.c_str(), text.c_str());
    Trace_Note(text.c_str());
}

// A failure, said once until the next good connection. Called with the lock held.
void Trouble(Client* c, const std::string& what)
{
    if (c->troubleSaid)
        return;
    c->troubleSaid = true;
    std::string text = "mqtt: " + what;
    if (!c->lastError.empty())
        text += " (" + c->lastError + ")";
    Say(*c, text + "; trying again in the background");
}

// True when the library has taken the message to send.
bool Publish(Client* c, const std::string& topic, const std::string& payload, int qos, bool retain,
             int* mid = nullptr)
{
    return mosquitto_publish(c->mosq, mid, topic.c_str(), static_cast<int>(payload.size()),
                             payload.data(), qos, retain) == MOSQ_ERR_SUCCESS;
}

// The status, retained, with its message expiry.
bool PublishStatus(Client* c, const std::string& status)
{
    return mosquitto_publish_v5(c->mosq, nullptr, c->topicStatus.c_str(),
                                static_cast<int>(status.size()), status.data(), kQosData, true,
                                c->statusProperties) == MOSQ_ERR_SUCCESS;
}

// The library's texts end with a full stop; ours go on after them.
std::string Clause(const char* text)
{
    std::string clause = text != nullptr ? text : "";
    if (!clause.empty() && clause.back() == '.')
        clause.pop_back();
    return clause;
}

// "Not authorized": the reason code of an MQTT 5 broker (128 and up), or the return code of
// an older one ("Connection Refused: not authorised").
std::string ConnackText(int rc)
{
    return Clause(rc >= 128 ? mosquitto_reason_string(rc) : mosquitto_connack_string(rc));
}

// Network thread.
void OnConnect(mosquitto*, void* user, int rc)
{
    auto* c = static_cast<Client*>(user);
    std::string status;
    {
        std::lock_guard<std::mutex> hold(c->lock);
        if (rc != 0) {
            Trouble(c, "the broker " + Where(*c) + " refused the connection: " + ConnackText(rc));
            return;
        }
        if (c->troubleSaid || !c->everConnected)
            Say(*c, "mqtt: connected to " + Where(*c) + " as brevik/" + c->config.machine);
        c->troubleSaid = false;
        c->everConnected = true;
        c->reconnectDelay = kReconnectMin;
        c->connected = true;
        c->lastError.clear();
        status = Machine_StatusJson(c->machine, c->config.machine, Clock::now());
        c->machine.changed = c->machine.urgent = false;
        c->lastStatus = std::chrono::steady_clock::now();
    }
    Publish(c, c->topicOnline, kOnline, kQosOnline, true);
    PublishStatus(c, status);
    c->wake.notify_all();  // then the events that waited for the connection
}

void OnDisconnect(mosquitto*, void* user, int rc)
{
    auto* c = static_cast<Client*>(user);
    std::lock_guard<std::mutex> hold(c->lock);
    if (rc != 0 && c->connected && !c->disconnecting)
        Trouble(c, "lost the broker " + Where(*c) + ": " + Clause(mosquitto_strerror(rc)));
    c->connected = false;
    c->wake.notify_all();
}

// What a failed connection or loop returned, in words.
std::string Reason(int rc, int error)
{
    return rc == MOSQ_ERR_ERRNO ? std::strerror(error) : Clause(mosquitto_strerror(rc));
}

// Network thread: connects, runs the connection, and after a failure (the broker down,
// refusing, gone away, a failed TLS handshake) tries again kReconnectMin to kReconnectMax
// later. Nothing here waits longer than kLoopMs, so Stop is never held up by the broker.
void NetworkLoop(Client* c)
{
    const auto answerWait =
        std::min(kAnswerWait, std::chrono::seconds(std::max(1, c->config.keepAliveS - 1)));
    auto attempt = std::chrono::steady_clock::now();
    int rc = mosquitto_connect_async(c->mosq, c->config.host.c_str(), c->config.port,
                                     c->config.keepAliveS);
    for (;;) {
        bool silent = false;  // the broker took the connection and never answered it
        while (rc == MOSQ_ERR_SUCCESS) {
            rc = mosquitto_loop(c->mosq, kLoopMs, 1);
            std::lock_guard<std::mutex> hold(c->lock);
            if (c->networkStopping)
                return;
            if (rc == MOSQ_ERR_SUCCESS && !c->connected && !c->disconnecting &&
                std::chrono::steady_clock::now() - attempt >= answerWait) {
                silent = true;
                break;
            }
        }
        const int error = errno;
        std::unique_lock<std::mutex> hold(c->lock);
        if (c->disconnecting) {
            c->wake.wait(hold, [c] { return c->networkStopping; });
            return;
        }
        if (silent)
            Trouble(c, "the broker " + Where(*c) +
                           " took the connection but did not answer it in " +
                           std::to_string(answerWait.count()) + " s");
        else if (c->connected)
            Trouble(c, "lost the broker " + Where(*c) + ": " + Reason(rc, error));
        else
            Trouble(c, "cannot connect to " + Where(*c) + ": " + Reason(rc, error));
        c->connected = false;
        const auto delay = c->reconnectDelay;
        c->reconnectDelay = std::min(2 * c->reconnectDelay, kReconnectMax);
        if (c->wake.wait_for(hold, delay, [c] { return c->networkStopping; }))
            return;
        c->lastError.clear();
        hold.unlock();
        attempt = std::chrono::steady_clock::now();
        rc = mosquitto_reconnect_async(c->mosq);
    }
}

void OnPublish(mosquitto*, void* user, int mid)
{
    auto* c = static_cast<Client*>(user);
    std::lock_guard<std::mutex> hold(c->lock);
    if (c->stopping) {
        c->sentWhileStopping.push_back(mid);
        c->wake.notify_all();
    }
}

void OnLog(mosquitto*, void* user, int level, const char* text)
{
    if (level != MOSQ_LOG_ERR || text == nullptr)
        return;
    auto* c = static_cast<Client*>(user);
    std::lock_guard<std::mutex> hold(c->lock);
    if (c->lastError.empty())
        c->lastError = text;
}

// Link observer: the interface thread, after every transaction.
void OnTransaction(void* context, const uint8_t* request, uint32_t requestLength,
                   const uint8_t* answer, uint32_t answerLength, int status)
{
    auto* c = static_cast<Client*>(context);
    std::lock_guard<std::mutex> hold(c->lock);
    Machine_Observe(&c->machine, request, requestLength, answer, answerLength, status,
                    Clock::now());
    if (c->machine.changed || !c->machine.events.empty())
        c->wake.notify_all();
}

// Publisher thread: the events at once, the status at once on a change of the link, state,
// warning or screen, on other changes (the axes, the counters) kMinStatusGap after the last
// one, and every refresh period.
void PublishLoop(Client* c)
{
    auto& lastStatus = c->lastStatus;
    std::unique_lock<std::mutex> hold(c->lock);
    while (!c->stopping) {
        const auto now = std::chrono::steady_clock::now();
        for (std::string& event : c->machine.events) {
            if (c->events.size() >= kMaxQueuedEvents)
                c->events.pop_front();
            c->events.push_back(std::move(event));
        }
        c->machine.events.clear();
        std::deque<std::string> events;
        if (c->connected)
            events.swap(c->events);  // while off, events wait for the connection
        std::string status;
        const bool due = c->machine.urgent ||
                         (c->machine.changed && now - lastStatus >= kMinStatusGap) ||
                         now - lastStatus >= c->refreshPeriod;
        if (due && c->connected) {
            status = Machine_StatusJson(c->machine, c->config.machine, Clock::now());
            c->machine.changed = c->machine.urgent = false;
            lastStatus = now;
        }
        if (!events.empty() || !status.empty()) {
            hold.unlock();
            // An event leaves the queue only once the library has taken it; the first one
            // refused (the connection dropped meanwhile) and those after it wait for the
            // next connection, in their order.
            size_t sent = 0;
            while (sent < events.size() &&
                   Publish(c, c->topicEvents, events[sent], kQosEvents, false))
                ++sent;
            const bool statusSent = status.empty() || PublishStatus(c, status);
            hold.lock();
            c->events.insert(c->events.begin(), events.begin() + static_cast<std::ptrdiff_t>(sent),
                             events.end());
            while (c->events.size() > kMaxQueuedEvents)
                c->events.pop_front();
            if (sent < events.size() || !statusSent) {
                c->machine.changed = true;  // the status goes out again with the connection
                if (c->connected)
                    c->wake.wait_for(hold,
                                     kRetryGap);  // the network thread sees the drop meanwhile
            }
            continue;
        }
        if (!c->connected) {
            c->wake.wait(hold);  // the connection sends the status itself
            continue;
        }
        auto until = lastStatus + c->refreshPeriod;
        if (c->machine.changed)
            until = std::min(until, lastStatus + kMinStatusGap);
        c->wake.wait_until(hold, until);
    }
}

}  // namespace

std::string Start(const Config& config, StateTextFn stateText, WarningTextFn warningText,
                  const std::string& program)
{
    if (g_client != nullptr || config.url.empty())
        return "";
    mosquitto_lib_init();
    auto* c = new Client;
    c->config = config;
    c->program = program;
    c->machine.stateText = stateText;
    c->machine.warningText = warningText;
    const std::string base = "brevik/" + config.machine + "/";
    c->topicOnline = base + "online";
    c->topicStatus = base + "status";
    c->topicEvents = base + "events";
    c->refreshPeriod = std::min<std::chrono::seconds>(
        kRefreshPeriod, std::chrono::seconds(std::max(1, config.keepAliveS)));
    c->mosq = mosquitto_new(nullptr, true, c);
    std::string error;
    if (c->mosq == nullptr)
        error = "mqtt: cannot make a client";
    // MQTT 5, for the status's message expiry.
    if (error.empty() && (mosquitto_int_option(c->mosq, MOSQ_OPT_PROTOCOL_VERSION,
                                               MQTT_PROTOCOL_V5) != MOSQ_ERR_SUCCESS ||
                          mosquitto_property_add_int32(
                              &c->statusProperties, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL,
                              static_cast<uint32_t>(kStatusExpiryRefreshes *
                                                    c->refreshPeriod.count())) != MOSQ_ERR_SUCCESS))
        error = "mqtt: cannot set up MQTT 5";
    if (error.empty() && !config.username.empty() &&
        mosquitto_username_pw_set(c->mosq, config.username.c_str(),
                                  config.passwordFile.empty() ? nullptr
                                                              : config.password.c_str()) != 0)
        error = "mqtt: cannot set the login";
    if (error.empty() && config.tls) {
        // Always verified: against the given CA, or else the system's CAs.
        const int rc = config.caFile.empty()
                           ? mosquitto_int_option(c->mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                           : mosquitto_tls_set(c->mosq, config.caFile.c_str(), nullptr, nullptr,
                                               nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            error = std::string("mqtt: cannot set up TLS: ") + mosquitto_strerror(rc);
    }
    if (error.empty() &&
        mosquitto_will_set(c->mosq, c->topicOnline.c_str(), static_cast<int>(std::strlen(kOffline)),
                           kOffline, kQosOnline, true) != 0)
        error = "mqtt: cannot set the last will";
    if (!error.empty()) {
        if (c->mosq != nullptr)
            mosquitto_destroy(c->mosq);
        mosquitto_property_free_all(&c->statusProperties);
        delete c;
        mosquitto_lib_cleanup();
        return error;
    }
    mosquitto_connect_callback_set(c->mosq, OnConnect);
    mosquitto_disconnect_callback_set(c->mosq, OnDisconnect);
    mosquitto_publish_callback_set(c->mosq, OnPublish);
    mosquitto_log_callback_set(c->mosq, OnLog);
    mosquitto_threaded_set(c->mosq, true);  // published from other threads
    g_client = c;
    SetLinkObserver(OnTransaction, c);
    c->publisher = std::thread(PublishLoop, c);
    c->network = std::thread(NetworkLoop, c);
    return "";
}

void Stop()
{
    Client* c = g_client;
    if (c == nullptr)
        return;
    SetLinkObserver(nullptr, nullptr);
    {
        std::lock_guard<std::mutex> hold(c->lock);
        c->stopping = true;
        c->wake.notify_all();
    }
    c->publisher.join();
    {
        // online=false, waited for (briefly) so that it is out before the disconnect.
        std::unique_lock<std::mutex> hold(c->lock);
        if (c->connected) {
            hold.unlock();
            int mid = -1;
            Publish(c, c->topicOnline, kOffline, kQosOnline, true, &mid);
            hold.lock();
            c->wake.wait_for(hold, kGoodbyeWait, [c, mid] {
                return std::find(c->sentWhileStopping.begin(), c->sentWhileStopping.end(), mid) !=
                       c->sentWhileStopping.end();
            });
        }
        c->disconnecting = true;
    }
    // A clean disconnect (the broker drops the last will), sent by the network thread.
    mosquitto_disconnect(c->mosq);
    {
        std::unique_lock<std::mutex> hold(c->lock);
        c->wake.wait_for(hold, kGoodbyeWait, [c] { return !c->connected; });
        c->networkStopping = true;
        c->wake.notify_all();
    }
    c->network.join();
    mosquitto_destroy(c->mosq);
    mosquitto_property_free_all(&c->statusProperties);
    g_client = nullptr;
    delete c;
    mosquitto_lib_cleanup();
}

bool IsOn()
{
    return g_client != nullptr;
}

void ShowProgram(int32_t number)
{
    Client* c = g_client;
    if (c == nullptr)
        return;
    std::lock_guard<std::mutex> hold(c->lock);
    Machine_SetProgram(&c->machine, number, Clock::now());
    if (c->machine.changed)
        c->wake.notify_all();
}

}  // namespace telemetry
