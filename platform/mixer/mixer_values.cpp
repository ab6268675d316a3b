// The registry side of the mixer: control values, listeners and the posted messages (the
// layout is drawn in mixer.h).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/mixer/mixer_internal.h"
#include "platform/registry.h"

namespace platform {
namespace mixer_detail {
namespace {

constexpr const char* kMixersKey = "System\\Mixers";
constexpr const char* kMessagesKey = "System\\MixerMessages";

// Listener record: pid (4), handle (8), target (8), little-endian.
constexpr size_t kListenerBytes = 20;
// Message record: target (8), message (4), handle (8), id (4), little-endian.
constexpr size_t kMessageBytes = 24;

void PutLE(std::vector<BYTE>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(BYTE(value >> (8 * i)));
}

uint64_t GetLE(const BYTE* in, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= uint64_t(in[i]) << (8 * i);
    return value;
}

// Owns an open registry key.
class Key {
  public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    bool create(const std::string& path) {
        bool ok = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, &key_, nullptr) == ERROR_SUCCESS;
        return ok;
    }
    bool open(const std::string& path) {
        bool ok = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key_) ==
                  ERROR_SUCCESS;
        return ok;
    }
    HKEY get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

std::string CardKey(const std::string& deviceKey, const char* part) {
    return std::string(kMixersKey) + "\\" + deviceKey + "\\" + part;
}

std::string QueueKey(int pid) {
    return std::string(kMessagesKey) + "\\" + std::to_string(pid);
}

// Distinguishes this copy of the layer from others linked into the same process (a host and
// the libraries it loads each carry their own), so that their names never collide.
const std::string& CopyToken() {
    static const std::string token = [] {
        static const char anchor = 0;
        char text[24];
        std::snprintf(text, sizeof text, "%llx",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&anchor)));
        return std::string(text);
    }();
    return token;
}

bool ProcessRuns(int pid) {
    return kill(pid, 0) == 0 || errno == EPERM;
}

// Posts one message to the queue of `pid`. Names sort by time of posting; the copy token and
// a counter keep names unique when two posts share a clock tick.
}  // namespace

void PostMessage(int pid, DWORD_PTR target, UINT message, DWORD_PTR handle, DWORD id) {
    static std::atomic<unsigned> counter{0};
    // Only into a queue that is there: a process's queue is made by its first listener and
    // removed with its last, and a post that comes after that (it saw the listener just before
    // it closed) must not make the queue again, or it would stay behind with nobody to read
    // it. The registry checks that the key still exists in the same transaction as the write.
    Key queue;
    if (!queue.open(QueueKey(pid))) return;
    auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    char name[80];
    std::snprintf(name, sizeof name, "%020lld.%010d.%s.%010u", static_cast<long long>(now),
                  int(getpid()), CopyToken().c_str(), counter.fetch_add(1));
    std::vector<BYTE> data;
    PutLE(data, target, 8);
    PutLE(data, message, 4);
    PutLE(data, handle, 8);
    PutLE(data, id, 4);
    RegSetValueExA(queue.get(), name, REG_BINARY, data.data(), DWORD(data.size()));
}

namespace {

void PostToListeners(const Device& device, DWORD controlId, DWORD lineId) {
    Key listeners;
    if (!listeners.open(CardKey(device.key, "Listeners"))) return;
    std::vector<std::string> dead;
    std::string name;
    DWORD type = 0;
    std::vector<BYTE> data;
    for (DWORD index = 0;
         RegEnumValueA(listeners.get(), index, name, &type, &data) == ERROR_SUCCESS; ++index) {
        if (type != REG_BINARY || data.size() != kListenerBytes) {
            dead.push_back(name);
            continue;
        }
        int pid = int(GetLE(data.data(), 4));
        DWORD_PTR handle = DWORD_PTR(GetLE(data.data() + 4, 8));
        DWORD_PTR target = DWORD_PTR(GetLE(data.data() + 12, 8));
        if (pid != getpid() && !ProcessRuns(pid)) {
            dead.push_back(name);
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, QueueKey(pid).c_str());
            continue;
        }
        PostMessage(pid, target, MM_MIXM_CONTROL_CHANGE, handle, controlId);
        PostMessage(pid, target, MM_MIXM_LINE_CHANGE, handle, lineId);
    }
    for (const auto& stale : dead) RegDeleteValueA(listeners.get(), stale.c_str());
}

struct TargetTable {
    std::mutex lock;
    std::map<DWORD_PTR, std::pair<MixerTargetProc, void*>> targets;
};

TargetTable& Targets() {
    static TargetTable table;
    return table;
}

}  // namespace

size_t ValueCount(const Device& device, const ControlRef& control) {
    switch (control.control->kind) {
        case MixerControlKind::Fader:
            return device.lines[control.lineIndex].line->channels;
        case MixerControlKind::Switch:
            return 1;
        case MixerControlKind::List:
            return control.control->items.size();
    }
    return 1;
}

namespace {

// Brings stored values into the control's bounds; false when they cannot stand for any state
// of it (a mux needs exactly one selected item).
bool Normalise(const MixerCardControl& control, std::vector<DWORD>& values) {
    switch (control.kind) {
        case MixerControlKind::Fader:
            for (DWORD& v : values) v = std::clamp(v, control.minimum, control.maximum);
            return true;
        case MixerControlKind::Switch:
        case MixerControlKind::List:
            for (DWORD& v : values) v = v != 0;
            return control.controlType != MIXERCONTROL_CONTROLTYPE_MUX ||
                   std::count(values.begin(), values.end(), 1u) == 1;
    }
    return false;
}

std::vector<DWORD> StoredValues(const Device& device, const ControlRef& control) {
    std::vector<DWORD> values = control.control->initial;
    Key key;
    if (!key.open(CardKey(device.key, "Values"))) return values;
    std::string name = std::to_string(control.controlId);
    std::vector<BYTE> data(ValueCount(device, control) * 4);
    DWORD type = 0, size = DWORD(data.size());
    if (RegQueryValueExA(key.get(), name.c_str(), &type, data.data(), &size) != ERROR_SUCCESS ||
        type != REG_BINARY || size != data.size())
        return values;
    std::vector<DWORD> stored(values.size());
    for (size_t i = 0; i < stored.size(); ++i) stored[i] = DWORD(GetLE(&data[i * 4], 4));
    // Another program may have written anything there; the mixer never hands out a value its
    // control cannot hold.
    if (Normalise(*control.control, stored)) values = std::move(stored);
    return values;
}

}  // namespace

MMRESULT ReadValues(const Device& device, const ControlRef& control, std::vector<DWORD>& values) {
    if (device.alsa) return device.alsa->read(control.controlId - 1, values);
    values = StoredValues(device, control);
    return MMSYSERR_NOERROR;
}

MMRESULT WriteValues(const Device& device, const ControlRef& control,
                     const std::vector<DWORD>& values) {
    if (device.alsa) return device.alsa->write(control.controlId - 1, values);
    if (StoredValues(device, control) == values) return MMSYSERR_NOERROR;
    Key key;
    if (!key.create(CardKey(device.key, "Values"))) return MMSYSERR_ERROR;
    std::vector<BYTE> data;
    for (DWORD v : values) PutLE(data, v, 4);
    std::string name = std::to_string(control.controlId);
    if (RegSetValueExA(key.get(), name.c_str(), REG_BINARY, data.data(), DWORD(data.size())) !=
        ERROR_SUCCESS)
        return MMSYSERR_ERROR;
    PostToListeners(device, control.controlId, device.lines[control.lineIndex].lineId);
    return MMSYSERR_NOERROR;
}

std::string ListenerName(DWORD_PTR handle) {
    char text[64];
    std::snprintf(text, sizeof text, "%d.%llx.%s", int(getpid()),
                  static_cast<unsigned long long>(handle), CopyToken().c_str());
    return text;
}

namespace {

bool HasListenerOfThisProcess() {
    Key mixers;
    if (!mixers.open(kMixersKey)) return false;
    std::string prefix = std::to_string(getpid()) + ".";
    std::string card, listener;
    for (DWORD c = 0; RegEnumKeyExA(mixers.get(), c, card) == ERROR_SUCCESS; ++c) {
        Key listeners;
        if (!listeners.open(CardKey(card, "Listeners"))) continue;
        DWORD type = 0;
        for (DWORD i = 0;
             RegEnumValueA(listeners.get(), i, listener, &type, nullptr) == ERROR_SUCCESS; ++i) {
            if (listener.compare(0, prefix.size(), prefix) == 0) return true;
        }
    }
    return false;
}

bool MakeQueue() {
    Key queue;
    return queue.create(QueueKey(getpid()));
}

}  // namespace

// The queue of a process exists exactly while one of its handles listens. Opening and closing
// may run at once on several threads (or in several copies of this layer in one process), so
// each side checks again after its change: a listener added after the queue was made checks
// that it is still there, and a close that removed the queue looks once more for a listener
// that came meanwhile and makes the queue again for it.
bool AddListener(const Device& device, const std::string& name, DWORD_PTR handle,
                 DWORD_PTR target) {
    if (!MakeQueue()) return false;
    Key key;
    if (!key.create(CardKey(device.key, "Listeners"))) return false;
    std::vector<BYTE> data;
    PutLE(data, uint64_t(getpid()), 4);
    PutLE(data, handle, 8);
    PutLE(data, target, 8);
    if (RegSetValueExA(key.get(), name.c_str(), REG_BINARY, data.data(), DWORD(data.size())) !=
        ERROR_SUCCESS)
        return false;
    return MakeQueue();
}

void RemoveListener(const std::string& deviceKey, const std::string& name) {
    {
        Key key;
        if (key.open(CardKey(deviceKey, "Listeners"))) RegDeleteValueA(key.get(), name.c_str());
    }
    // When no handle of this process listens any more, its queue goes too: what waits there
    // was meant for closed handles, and a later process with the same pid must not get it.
    if (HasListenerOfThisProcess()) return;
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, QueueKey(getpid()).c_str());
    if (HasListenerOfThisProcess()) MakeQueue();
}

}  // namespace mixer_detail

using namespace mixer_detail;

bool RegisterMixerTarget(DWORD_PTR target, MixerTargetProc callback, void* context) {
    if (target == 0 || callback == nullptr) return false;
    auto& table = Targets();
    std::lock_guard<std::mutex> hold(table.lock);
    table.targets[target] = {callback, context};
    return true;
}

void UnregisterMixerTarget(DWORD_PTR target) {
    auto& table = Targets();
    std::lock_guard<std::mutex> hold(table.lock);
    table.targets.erase(target);
}

namespace {

// Takes this process's posted messages off its queue, oldest first. They leave the queue
// before delivery, so that a callback that dispatches again (or sets a value, posting anew)
// never sees them twice.
struct PostedMessage {
    DWORD_PTR target;
    UINT message;
    DWORD_PTR handle;
    DWORD id;
};

std::vector<PostedMessage> TakeQueuedMessages() {
    std::vector<PostedMessage> messages;
    Key queue;
    if (!queue.open(QueueKey(getpid()))) return messages;
    std::vector<std::string> names;
    std::string name;
    DWORD type = 0;
    std::vector<BYTE> data;
    for (DWORD index = 0; RegEnumValueA(queue.get(), index, name, &type, &data) == ERROR_SUCCESS;
         ++index) {
        names.push_back(name);
        if (type != REG_BINARY || data.size() != kMessageBytes) continue;
        messages.push_back({DWORD_PTR(GetLE(data.data(), 8)), UINT(GetLE(data.data() + 8, 4)),
                            DWORD_PTR(GetLE(data.data() + 12, 8)),
                            DWORD(GetLE(data.data() + 20, 4))});
    }
    for (const auto& taken : names) RegDeleteValueA(queue.get(), taken.c_str());
    return messages;
}

}  // namespace

int DispatchMixerMessages() {
    PumpHostCards();
    std::vector<PostedMessage> messages = TakeQueuedMessages();
    int delivered = 0;
    for (const auto& m : messages) {
        std::pair<MixerTargetProc, void*> receiver{nullptr, nullptr};
        {
            auto& table = Targets();
            std::lock_guard<std::mutex> hold(table.lock);
            auto found = table.targets.find(m.target);
            if (found != table.targets.end()) receiver = found->second;
        }
        if (receiver.first == nullptr) continue;
        receiver.first(m.target, m.message, reinterpret_cast<HMIXER>(m.handle), m.id,
                       receiver.second);
        ++delivered;
    }
    return delivered;
}

}  // namespace platform
