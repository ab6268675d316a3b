/* An ALSA control plugin (ctl type "testcard") that simulates a sound card for the mixer
 * tests, so that they run through the real alsa-lib without sound hardware.
 *
 * The card's values live in a text file, so that every process that opens the card (the test,
 * amixer) sees one card:
 *   TESTCARD_STATE  path of the file (required); one line per control, "NAME=V[,V]", plus the
 *                   flags "gone=1" (every call fails with ENODEV: the card went away) and
 *                   "deny=1" (opening fails with EACCES). A missing file is created with the
 *                   initial values below.
 *   TESTCARD_OMIT   control names beginning with any of these ','-separated prefixes are not
 *                   on the card.
 * Changes of the file by any process reach every open handle as value events: the poll
 * descriptor is an inotify watch on the file, and a read of events compares the file with the
 * values last reported.
 */
#include <alsa/asoundlib.h>
#include <alsa/control_external.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

enum { kMaxChannels = 2, kFileBytes = 4096 };

enum { kInteger, kBoolean, kEnumerated };

struct Control {
    const char* name;
    int type;
    int channels;
    long min, max;
    int decibels; /* has the card's one dB scale */
    long initial;
};

/* Master has a dB scale (-65.25 dB .. 0 dB in 0.75 dB steps, the lowest step muted); the
 * others are linear. Line Capture has a range that does not start at 0; Video is mono. Input
 * Source selects one of kSources (its max is the last item). */
/* clang-format off */
static const struct Control kControls[] = {
    {"Master Playback Volume", kInteger, 2, 0, 87, 1, 60},
    {"Master Playback Switch", kBoolean, 2, 0, 1, 0, 1},
    {"PCM Playback Volume", kInteger, 2, 0, 255, 0, 200},
    {"PCM Playback Switch", kBoolean, 2, 0, 1, 0, 1},
    {"Line Playback Volume", kInteger, 2, 0, 31, 0, 10},
    {"Line Playback Switch", kBoolean, 2, 0, 1, 0, 0},
    {"Line Capture Volume", kInteger, 2, 4, 19, 0, 4},
    {"Line Capture Switch", kBoolean, 2, 0, 1, 0, 0},
    {"Video Playback Volume", kInteger, 1, 0, 100, 0, 50},
    {"Video Playback Switch", kBoolean, 1, 0, 1, 0, 1},
    {"Capture Volume", kInteger, 2, 0, 63, 0, 30},
    {"Capture Switch", kBoolean, 2, 0, 1, 0, 1},
    {"Input Source", kEnumerated, 1, 0, 2, 0, 0},
};
/* clang-format on */
static const char* const kSources[] = {"Mic", "Line", "Aux"};
enum { kControlCount = sizeof kControls / sizeof kControls[0] };

static const unsigned int kMasterScale[] = {SND_CTL_TLVT_DB_SCALE, 2 * sizeof(unsigned int),
                                            (unsigned int)-6525, 75 | 0x10000};

struct Values {
    long v[kControlCount][kMaxChannels];
    int gone, deny;
};

struct Card {
    snd_ctl_ext_t ext;
    char path[1024];
    int present[kControlCount]; /* indexes into kControls of the controls on the card */
    int count;
    struct Values reported;
    int pending[kControlCount];
    int pendingCount;
};

static void Initial(struct Values* values) {
    memset(values, 0, sizeof *values);
    for (int i = 0; i < kControlCount; ++i)
        for (int c = 0; c < kMaxChannels; ++c) values->v[i][c] = kControls[i].initial;
}

static void Parse(const char* text, struct Values* values) {
    Initial(values);
    while (*text) {
        const char* end = strchr(text, '\n');
        size_t length = end ? (size_t)(end - text) : strlen(text);
        char line[256];
        if (length < sizeof line) {
            memcpy(line, text, length);
            line[length] = '\0';
            char* equals = strchr(line, '=');
            if (equals) {
                *equals = '\0';
                const char* value = equals + 1;
                if (strcmp(line, "gone") == 0) values->gone = atoi(value);
                if (strcmp(line, "deny") == 0) values->deny = atoi(value);
                for (int i = 0; i < kControlCount; ++i) {
                    if (strcmp(line, kControls[i].name) != 0) continue;
                    char* next = NULL;
                    long first = strtol(value, &next, 10);
                    values->v[i][0] = values->v[i][1] = first;
                    if (*next == ',') values->v[i][1] = strtol(next + 1, NULL, 10);
                }
            }
        }
        text += length + (end ? 1 : 0);
    }
}

static void Format(const struct Values* values, char* text, size_t size) {
    size_t used = (size_t)snprintf(text, size, "gone=%d\ndeny=%d\n", values->gone, values->deny);
    for (int i = 0; i < kControlCount && used < size; ++i)
        used += (size_t)snprintf(text + used, size - used, "%s=%ld,%ld\n", kControls[i].name,
                                 values->v[i][0], values->v[i][1]);
}

/* Reads the file under a shared lock (exclusive when `write` is given, which then replaces the
 * values with what *write holds after `change` ran on them). */
static int Load(const char* path, struct Values* values, void (*change)(struct Values*, void*),
                void* context) {
    int fd = open(path, change ? O_RDWR | O_CREAT : O_RDONLY, 0666);
    if (fd < 0) return -errno;
    flock(fd, change ? LOCK_EX : LOCK_SH);
    char text[kFileBytes + 1];
    ssize_t got = pread(fd, text, kFileBytes, 0);
    text[got > 0 ? got : 0] = '\0';
    Parse(text, values);
    int result = 0;
    if (change) {
        change(values, context);
        Format(values, text, sizeof text);
        size_t length = strlen(text);
        if (pwrite(fd, text, length, 0) != (ssize_t)length || ftruncate(fd, (off_t)length) != 0)
            result = -EIO;
    }
    close(fd);
    return result;
}

static struct Card* CardOf(snd_ctl_ext_t* ext) {
    return (struct Card*)ext->private_data;
}

static int Current(struct Card* card, struct Values* values) {
    int error = Load(card->path, values, NULL, NULL);
    if (error < 0) return error;
    return values->gone ? -ENODEV : 0;
}

static void Close(snd_ctl_ext_t* ext) {
    struct Card* card = CardOf(ext);
    close(ext->poll_fd);
    free(card);
}

static int ElemCount(snd_ctl_ext_t* ext) {
    return CardOf(ext)->count;
}

static int ElemList(snd_ctl_ext_t* ext, unsigned int offset, snd_ctl_elem_id_t* id) {
    struct Card* card = CardOf(ext);
    if (offset >= (unsigned)card->count) return -EINVAL;
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, kControls[card->present[offset]].name);
    return 0;
}

static snd_ctl_ext_key_t FindElem(snd_ctl_ext_t* ext, const snd_ctl_elem_id_t* id) {
    struct Card* card = CardOf(ext);
    const char* name = snd_ctl_elem_id_get_name(id);
    for (int i = 0; i < card->count; ++i)
        if (strcmp(kControls[card->present[i]].name, name) == 0)
            return (snd_ctl_ext_key_t)card->present[i];
    return SND_CTL_EXT_KEY_NOT_FOUND;
}

static int GetAttribute(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, int* type, unsigned int* acc,
                        unsigned int* count) {
    struct Values values;
    int error = Current(CardOf(ext), &values);
    if (error < 0) return error;
    const struct Control* c = &kControls[key];
    *type = c->type == kBoolean      ? SND_CTL_ELEM_TYPE_BOOLEAN
            : c->type == kEnumerated ? SND_CTL_ELEM_TYPE_ENUMERATED
                                     : SND_CTL_ELEM_TYPE_INTEGER;
    *acc = SND_CTL_EXT_ACCESS_READWRITE | (c->decibels ? SND_CTL_EXT_ACCESS_TLV_READ : 0);
    *count = (unsigned)c->channels;
    return 0;
}

static int GetIntegerInfo(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* min, long* max,
                          long* step) {
    *min = kControls[key].min;
    *max = kControls[key].max;
    *step = 1;
    return 0;
}

static int GetEnumeratedInfo(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned int* items) {
    *items = (unsigned)kControls[key].max + 1;
    return 0;
}

static int GetEnumeratedName(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned int item,
                             char* name, size_t size) {
    if (item > (unsigned)kControls[key].max) return -EINVAL;
    snprintf(name, size, "%s", kSources[item]);
    return 0;
}

static int ReadInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value) {
    struct Values values;
    int error = Current(CardOf(ext), &values);
    if (error < 0) return error;
    for (int c = 0; c < kControls[key].channels; ++c) value[c] = values.v[key][c];
    return 0;
}

struct Write {
    int key;
    const long* value;
    int changed, gone;
};

static void ApplyWrite(struct Values* values, void* context) {
    struct Write* w = context;
    w->gone = values->gone;
    if (w->gone) return;
    const struct Control* c = &kControls[w->key];
    for (int ch = 0; ch < c->channels; ++ch) {
        long v = w->value[ch] < c->min ? c->min : w->value[ch] > c->max ? c->max : w->value[ch];
        w->changed |= values->v[w->key][ch] != v;
        values->v[w->key][ch] = v;
    }
}

static void Queue(struct Card* card, int key) {
    for (int p = 0; p < card->pendingCount; ++p)
        if (card->pending[p] == key) return;
    card->pending[card->pendingCount++] = key;
}

/* As a card driver does, a change tells every handle, the writer's too: the writer's event is
 * queued here (and its values become the ones it knows), the others' come through the file. */
static int WriteInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value) {
    struct Card* card = CardOf(ext);
    struct Write w = {(int)key, value, 0, 0};
    struct Values now;
    int error = Load(card->path, &now, ApplyWrite, &w);
    if (error < 0) return error;
    if (w.gone) return -ENODEV;
    if (w.changed) {
        memcpy(card->reported.v[key], now.v[key], sizeof now.v[key]);
        Queue(card, (int)key);
    }
    return w.changed;
}

static int ReadEnumerated(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned int* items) {
    long value[kMaxChannels] = {0, 0};
    int error = ReadInteger(ext, key, value);
    if (error < 0) return error;
    items[0] = (unsigned)value[0];
    return 0;
}

static int WriteEnumerated(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned int* items) {
    long value[kMaxChannels] = {(long)items[0], (long)items[0]};
    return WriteInteger(ext, key, value);
}

static void SubscribeEvents(snd_ctl_ext_t* ext, int subscribe) {}

static int ReadEvent(snd_ctl_ext_t* ext, snd_ctl_elem_id_t* id, unsigned int* mask) {
    struct Card* card = CardOf(ext);
    char buffer[4096];
    int drained = 0;
    while (read(ext->poll_fd, buffer, sizeof buffer) > 0) drained = 1;
    if (drained) {
        struct Values now;
        int error = Current(card, &now);
        if (error < 0) return error;
        for (int i = 0; i < card->count; ++i) {
            int k = card->present[i];
            if (memcmp(now.v[k], card->reported.v[k], sizeof now.v[k]) != 0) Queue(card, k);
        }
        card->reported = now;
    }
    if (card->pendingCount == 0) return -EAGAIN;
    int k = card->pending[0];
    memmove(card->pending, card->pending + 1, sizeof(int) * (size_t)--card->pendingCount);
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, kControls[k].name);
    *mask = SND_CTL_EVENT_MASK_VALUE;
    return 1;
}

static const snd_ctl_ext_callback_t kCallbacks = {
    .close = Close,
    .elem_count = ElemCount,
    .elem_list = ElemList,
    .find_elem = FindElem,
    .get_attribute = GetAttribute,
    .get_integer_info = GetIntegerInfo,
    .get_enumerated_info = GetEnumeratedInfo,
    .get_enumerated_name = GetEnumeratedName,
    .read_integer = ReadInteger,
    .write_integer = WriteInteger,
    .read_enumerated = ReadEnumerated,
    .write_enumerated = WriteEnumerated,
    .subscribe_events = SubscribeEvents,
    .read_event = ReadEvent,
};

static void NoChange(struct Values* values, void* context) {}

SND_CTL_PLUGIN_DEFINE_FUNC(testcard) {
    const char* path = getenv("TESTCARD_STATE");
    if (path == NULL || strlen(path) >= sizeof((struct Card*)0)->path) return -EINVAL;
    struct Values values;
    int error = Load(path, &values, NULL, NULL);
    /* Creates the file with the initial values when there is none. */
    if (error == -ENOENT) error = Load(path, &values, NoChange, NULL);
    if (error < 0) return error;
    if (values.gone) return -ENODEV;
    if (values.deny) return -EACCES;

    struct Card* card = calloc(1, sizeof *card);
    if (card == NULL) return -ENOMEM;
    strcpy(card->path, path);
    card->reported = values;
    const char* omit = getenv("TESTCARD_OMIT");
    for (int i = 0; i < kControlCount; ++i) {
        int omitted = 0;
        for (const char* p = omit; p && *p;) {
            size_t length = strcspn(p, ",");
            if (length > 0 && strncmp(kControls[i].name, p, length) == 0) omitted = 1;
            p += length + (p[length] == ',');
        }
        if (!omitted) card->present[card->count++] = i;
    }

    card->ext.version = SND_CTL_EXT_VERSION;
    card->ext.card_idx = 0;
    strcpy(card->ext.id, "TestCard");
    strcpy(card->ext.driver, "testcard");
    strcpy(card->ext.name, "Test Card");
    strcpy(card->ext.longname, "Simulated sound card of the mixer tests");
    strcpy(card->ext.mixername, "Test Card Mixer");
    card->ext.poll_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (card->ext.poll_fd < 0 ||
        inotify_add_watch(card->ext.poll_fd, path, IN_CLOSE_WRITE | IN_MODIFY) < 0) {
        error = -errno;
        if (card->ext.poll_fd >= 0) close(card->ext.poll_fd);
        free(card);
        return error;
    }
    card->ext.callback = &kCallbacks;
    card->ext.private_data = card;
    card->ext.tlv.p = kMasterScale;
    error = snd_ctl_ext_create(&card->ext, name, mode);
    if (error < 0) {
        close(card->ext.poll_fd);
        free(card);
        return error;
    }
    *handlep = card->ext.handle;
    return 0;
}

SND_CTL_PLUGIN_SYMBOL(testcard);
