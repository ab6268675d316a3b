// The video window: an SDL window on a thread of its own, fed by the streaming thread at each
// sample's time on the graph's clock.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/base/allocator.h"
#include "platform/media/filters/filter_classes.h"
#include "platform/media/filters/sdl_support.h"
#include "platform/media/filters/sink_renderer.h"

namespace platform {

namespace {

// Streaming and drawing are split between two threads that share a single frame slot. Connecting a
// pin sizes the allocator's buffers and remembers the picture width; starting the stream launches
// the window thread and waits until it reports success or an error. Each sample then waits for its
// time, is copied into the slot under m_windowLock and wakes the window thread, which swaps the
// frame out, uploads it to a texture and draws it. Keys, closing and full-screen requests cross
// between the threads under the same lock or through atomics. The window outlives a stop and goes
// away only with the object.
constexpr LONG kRowAlign = 32;  // pixels: the row width the window asks for

// The input allocator: makes buffers large enough for the padded rows and attaches a pending
// type to the next buffer it hands out.
class CWindowAllocator : public CMemAllocator {
  public:
    CWindowAllocator(HRESULT* phr) : CMemAllocator("Video window allocator", nullptr, phr) {}

    void SetMinimumSize(LONG bytes) { m_minimum = bytes; }
    void SetPendingType(const CMediaType& type) {
        std::lock_guard<std::mutex> guard(m_pendingLock);
        m_pending = type;
        m_hasPending = true;
    }
    // Raises the size in a copy, so the caller's request stays as it was. A larger request is
    // kept; only one below m_minimum is lifted, which leaves room for a later switch to padded
    // rows without allocating again.
    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
        if (!request) return E_POINTER;
        ALLOCATOR_PROPERTIES r = *request;
        if (r.cbBuffer < m_minimum) r.cbBuffer = m_minimum;
        return CMemAllocator::SetProperties(&r, actual);
    }
    HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                      DWORD flags) override {
        HRESULT hr = CMemAllocator::GetBuffer(sample, start, stop, flags);
        if (FAILED(hr)) return hr;
        // Taken only after the base call, which can block until a buffer is free, so
        // SetPendingType never waits behind it. A failed call returns earlier and keeps the type
        // pending for the next buffer.
        std::lock_guard<std::mutex> guard(m_pendingLock);
        if (m_hasPending) {
            (*sample)->SetMediaType(&m_pending);
            // The type travels on one buffer only; later buffers carry none until SetPendingType
            // is called again.
            m_hasPending = false;
        }
        return hr;
    }

  private:
    std::atomic<LONG> m_minimum{0};
    std::mutex m_pendingLock;
    CMediaType m_pending;
    bool m_hasPending = false;
};

// The layout of the frames of a media type.
struct Layout {
    Uint32 format = 0;  // SDL pixel format
    int bytesPerPixel = 0;
    LONG rowPixels = 0;  // of the buffer
    LONG width = 0;      // shown
    LONG height = 0;
    bool bottomUp = false;
    uint32_t aspectX = 0, aspectY = 0;
};

// Accepts a type and works out how to read its frames, or returns false. A pictureWidth of 0 means
// the whole row is shown. With a picture of 720 and a type whose rows are 736, rowPixels becomes
// 736 and width 720, so the 16 padding pixels are stepped over but not drawn.
bool LayoutOf(const CMediaType& type, LONG pictureWidth, Layout& l) {
    const BITMAPINFOHEADER* b = VideoBitmapHeader(type);
    if (!b || *type.Type() != MEDIATYPE_Video) return false;
    if (*type.Subtype() == MEDIASUBTYPE_YUY2 && b->biBitCount == 16) {
        l.format = SDL_PIXELFORMAT_YUY2;
        l.bytesPerPixel = 2;
    } else if (*type.Subtype() == MEDIASUBTYPE_RGB32 && b->biBitCount == 32) {
        l.format = SDL_PIXELFORMAT_ARGB8888;
        l.bytesPerPixel = 4;
    } else if (*type.Subtype() == MEDIASUBTYPE_RGB565 && b->biBitCount == 16) {
        l.format = SDL_PIXELFORMAT_RGB565;
        l.bytesPerPixel = 2;
    } else {
        return false;
    }
    // These limits keep later arithmetic within a LONG: the largest frame is 16384 × 16384 × 4 =
    // 1073741824 bytes. They also exclude a zero height, which would be a divisor in the aspect,
    // and bound the height before it is negated.
    if (b->biWidth <= 0 || b->biWidth > 16384 || b->biHeight == 0 || b->biHeight > 16384 ||
        b->biHeight < -16384)
        return false;
    l.rowPixels = b->biWidth;
    l.width = pictureWidth > 0 && pictureWidth <= b->biWidth ? pictureWidth : b->biWidth;
    // YUY2 is shown in whole pairs.
    if (l.format == SDL_PIXELFORMAT_YUY2) l.width = (l.width + 1) & ~1;
    // Rounding up can pass the end of an odd row: 5 becomes 6 and is cut back to 5, so a row copy
    // never reads beyond rowPixels.
    if (l.width > l.rowPixels) l.width = l.rowPixels;
    // RGB is bottom-up unless the height is negative; YUY2 the same in this graph.
    l.bottomUp = b->biHeight > 0;
    l.height = b->biHeight < 0 ? -b->biHeight : b->biHeight;
    l.aspectX = l.aspectY = 0;
    // The length is checked before the copy because the format block may be shorter than its
    // format type implies. If the aspect stays 0:0, the drawing code uses width over height.
    if (*type.FormatType() == FORMAT_VideoInfo2 &&
        type.FormatLength() >= sizeof(VIDEOINFOHEADER2)) {
        VIDEOINFOHEADER2 v;
        std::memcpy(&v, type.Format(), sizeof v);
        l.aspectX = v.dwPictAspectRatioX;
        l.aspectY = v.dwPictAspectRatioY;
    }
    return true;
}

// SDL reports letter keys in lower case, so 'a' (97) is returned as 'A' (65). Digits pass
// unchanged, and 0 marks a key that is not reported, which the window thread discards.
LONG KeyCode(SDL_Keycode k) {
    switch (k) {
        case SDLK_SPACE:
            return kKeySpace;
        case SDLK_ESCAPE:
            return kKeyEscape;
        case SDLK_LEFT:
            return kKeyLeft;
        case SDLK_RIGHT:
            return kKeyRight;
        default:
            if (k >= 'a' && k <= 'z') return LONG(k - 'a' + 'A');
            if (k >= '0' && k <= '9') return LONG(k);
            return 0;
    }
}

// Three locks are in play: m_timingLock for the clock and start time, m_windowLock for what the
// window thread shares, and the base class's m_stateMutex for the streaming state. WaitFor
// releases the timing lock before it takes the state lock.
class CVideoWindow : public CSinkRenderer, public IVideoWindowControl {
  public:
    CVideoWindow(IUnknown* outer, HRESULT* phr)
        : CSinkRenderer(CLSID_VideoWindow, "Video Window", outer, phr, false) {}
    ~CVideoWindow() override {
        {
            std::lock_guard<std::mutex> guard(m_windowLock);
            m_quit = true;
            m_windowCond.notify_all();
        }
        // The window thread uses this object's members until it returns, so it must be joined
        // before anything is released.
        if (m_thread.joinable()) m_thread.join();
        if (m_allocator) m_allocator->NonDelegatingRelease();
        if (m_clock) m_clock->Release();
    }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IVideoWindowControl)
            return GetInterface(static_cast<IVideoWindowControl*>(this), object);
        return CSinkRenderer::NonDelegatingQueryInterface(iid, object);
    }

    HRESULT CheckMediaType(const CMediaType* type) override {
        Layout l;
        return LayoutOf(*type, 0, l) ? S_OK : E_INVALIDARG;
    }

    // The connection: the picture's width is that of the first type; buffers are made large
    // enough for rows padded to kRowAlign, and this allocator is offered to the upstream pin.
    HRESULT CompleteConnect(IPin*) override {
        Layout l;
        if (!LayoutOf(m_pInputPin->CurrentMediaType(), 0, l)) return E_INVALIDARG;
        // Kept from the first type because a later padded type has a larger biWidth, from which
        // the real picture width could no longer be told.
        m_pictureWidth = l.rowPixels;
        if (!m_allocator) {
            HRESULT hr = S_OK;
            m_allocator = new (std::nothrow) CWindowAllocator(&hr);
            if (!m_allocator) return E_OUTOFMEMORY;
            // This is the object's own reference, balanced by the release in the destructor. The
            // allocator is created once and reused by later connections.
            m_allocator->NonDelegatingAddRef();
        }
        // For 720 × 480 YUY2 the row pads to 736 pixels, so the minimum is 736 × 2 × 480 = 706560
        // bytes, although the unpadded frames need only 691200.
        m_allocator->SetMinimumSize(PaddedRow(l) * l.bytesPerPixel * l.height);
        IMemAllocator* a = nullptr;
        m_allocator->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&a));
        m_pInputPin->NotifyAllocator(a, FALSE);
        a->Release();
        m_askedWidth = false;
        return S_OK;
    }

    HRESULT BreakConnect() override {
        // Otherwise the next connection's first type would be cropped to the old picture's width.
        m_pictureWidth = 0;
        return S_OK;
    }

    // Replaces only the layout used for samples still to come. A frame already in the slot keeps
    // its own copy in m_frameLayout, so its bytes are still read with the row length they were
    // written with.
    HRESULT SetMediaType(const CMediaType* type) override {
        Layout l;
        if (!LayoutOf(*type, m_pictureWidth, l)) return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(m_windowLock);
        m_layout = l;
        return S_OK;
    }

    HRESULT OnStartStreaming() override {
        m_shown = 0;
        m_dropped = 0;
        // The thread is started once and kept across stops. A later start finds m_ready already
        // set and gets the outcome of the first attempt without waiting.
        if (!m_thread.joinable()) {
            m_thread = std::thread(&CVideoWindow::WindowThread, this);
        }
        std::unique_lock<std::mutex> lock(m_windowLock);
        m_windowCond.wait(lock, [this] { return m_ready; });
        if (!m_windowError.empty()) {
            SetError(L"cannot open the video window: " + AnsiToWide(m_windowError));
            return E_FAIL;
        }
        return S_OK;
    }

    // Runs on the streaming thread. A late sample is counted and reported as S_OK so that the
    // stream goes on, and a sample without times is shown at once.
    HRESULT DoRenderSample(IMediaSample* sample) override {
        REFERENCE_TIME start = 0, stop = 0;
        bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
        if (timed && !WaitFor(start, stop)) {
            ++m_dropped;
            return S_OK;
        }
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        LONG length = sample->GetActualDataLength();
        {
            std::lock_guard<std::mutex> guard(m_windowLock);
            const Layout& l = m_layout;
            // The bytes of the whole buffer rows, padding included. Anything the sample holds
            // beyond this is ignored.
            LONG need = l.rowPixels * l.bytesPerPixel * l.height;
            if (!data || length < need) {
                SetError(L"a video sample is smaller than its picture");
                return E_FAIL;
            }
            // Copied so that the sample need not outlive this call. There is one slot: a frame the
            // window thread has not yet taken is overwritten by the newer one.
            m_frame.assign(data, data + need);
            m_frameLayout = l;
            m_newFrame = true;
            m_windowCond.notify_all();
        }
        // Counts frames handed to the window thread, including one that is replaced before it is
        // drawn.
        ++m_shown;
        AskForPaddedRows();
        return S_OK;
    }

    HRESULT SetSyncSource(IReferenceClock* clock) override {
        HRESULT hr = CSinkRenderer::SetSyncSource(clock);
        std::lock_guard<std::mutex> guard(m_timingLock);
        // The new reference is taken before the old one is dropped, so setting the same clock
        // again cannot free it.
        if (clock) clock->AddRef();
        if (m_clock) m_clock->Release();
        m_clock = clock;
        return hr;
    }
    HRESULT Run(REFERENCE_TIME start) override {
        {
            std::lock_guard<std::mutex> guard(m_timingLock);
            // Stored before the base class changes state; a sample released by that change would
            // otherwise be timed against the previous start.
            m_start = start;
        }
        return CSinkRenderer::Run(start);
    }

    // IVideoWindowControl
    HRESULT SetFullScreen(BOOL fullScreen) override {
        // Only records the request; the window thread makes the SDL call, since that thread owns
        // the window. GetFullScreen therefore reports what was last asked for, which may not be
        // applied yet.
        std::lock_guard<std::mutex> guard(m_windowLock);
        m_fullScreen = fullScreen != FALSE;
        m_fullScreenChanged = true;
        m_windowCond.notify_all();
        return S_OK;
    }
    HRESULT GetFullScreen(BOOL* fullScreen) override {
        if (!fullScreen) return E_POINTER;
        std::lock_guard<std::mutex> guard(m_windowLock);
        *fullScreen = m_fullScreen ? TRUE : FALSE;
        return S_OK;
    }
    // Takes the oldest key first. An empty queue gives 0 and S_FALSE.
    HRESULT GetKey(LONG* key) override {
        if (!key) return E_POINTER;
        std::lock_guard<std::mutex> guard(m_windowLock);
        *key = 0;
        if (m_keys.empty()) return S_FALSE;
        *key = m_keys.front();
        m_keys.pop_front();
        return S_OK;
    }
    HRESULT GetFrameCounts(LONG* shown, LONG* dropped) override {
        if (shown) *shown = m_shown.load();
        if (dropped) *dropped = m_dropped.load();
        return S_OK;
    }
    HRESULT IsClosed() override { return m_closed ? S_OK : S_FALSE; }

  private:
    static LONG PaddedRow(const Layout& l) {
        // Rounds up to a multiple of 32: 720 gives 751 / 32 = 23, then 736, while 704 stays 704.
        return (l.rowPixels + kRowAlign - 1) / kRowAlign * kRowAlign;
    }

    // Waits until the sample's start on the graph's clock; false when its stop has already
    // passed (it is dropped). Returns early when the filter stops, pauses or flushes.
    bool WaitFor(REFERENCE_TIME start, REFERENCE_TIME stop) {
        for (;;) {
            REFERENCE_TIME base = 0, now = 0;
            IReferenceClock* clock = nullptr;
            {
                // Not the filter lock: Stop holds it while waiting for this sample to finish.
                std::lock_guard<std::mutex> guard(m_timingLock);
                clock = m_clock;
                // The reference keeps the clock alive after the lock is released, even if
                // SetSyncSource replaces it meanwhile. Clock and start time are read again in each
                // round, so a change takes effect during the wait.
                if (clock) clock->AddRef();
                base = m_start;
            }
            if (!clock) return true;
            clock->GetTime(&now);
            clock->Release();
            {
                std::lock_guard<std::mutex> guard(m_stateMutex);
                // Returns true, not false, so that a sample cut short by a stop, pause or flush is
                // not counted as dropped.
                if (m_streamState != State_Running || m_bFlushing) return true;
            }
            REFERENCE_TIME due = base + start;
            // With a base of 1000, a start of 50 and a stop of 90, the sample is due at 1050 and
            // dropped from 1090 on. A sample whose stop is not after its start is never dropped,
            // only shown late.
            if (now >= base + stop && stop > start) return false;
            if (now >= due) return true;
            REFERENCE_TIME wait = std::min<REFERENCE_TIME>(due - now, 10 * MILLISECONDS);
            std::unique_lock<std::mutex> lock(m_stateMutex);
            // Reference times are in 100 ns units, so dividing by 10 gives microseconds. The
            // predicate ends the wait at once when the state changes, and the cap makes the loop
            // read the clock again.
            m_stateCond.wait_for(lock, std::chrono::microseconds(wait / 10),
                                 [this] { return m_streamState != State_Running || m_bFlushing; });
        }
    }

    // Rows padded to kRowAlign: asked once per connection, when the upstream pin accepts it.
    void AskForPaddedRows() {
        if (m_askedWidth || !m_allocator) return;
        // Set before trying, so a refusal is not followed by another request for every frame.
        m_askedWidth = true;
        CMediaType type = m_pInputPin->CurrentMediaType();
        BITMAPINFOHEADER* b = VideoBitmapHeader(type);
        if (!b) return;
        Layout l;
        if (!LayoutOf(type, m_pictureWidth, l)) return;
        LONG padded = PaddedRow(l);
        if (padded == b->biWidth) return;
        // Edits the local copy of the type, not the pin's current one. The sign of biHeight is
        // left alone, so the row order stays the same.
        b->biWidth = padded;
        LONG rows = b->biHeight < 0 ? -b->biHeight : b->biHeight;
        b->biSizeImage = DWORD(padded * l.bytesPerPixel * rows);
        type.SetSampleSize(b->biSizeImage);
        IPin* upstream = m_pInputPin->GetConnected();
        // Only S_OK counts as acceptance, because S_FALSE is a success code that means no. The
        // layout is not touched here; it changes when SetMediaType is called with the new type.
        if (upstream && upstream->QueryAccept(&type) == S_OK) m_allocator->SetPendingType(type);
    }

    // Creates, uses and destroys the window, renderer and texture all on this thread, because SDL
    // expects window and event calls on the thread that set up video.
    void WindowThread() {
        std::string error;
        bool ok = SdlAcquire(SDL_INIT_VIDEO, error);
        // Remembered separately from ok: if the driver is rejected or the window fails, SDL has
        // still been acquired and must be released at the end.
        const bool acquired = ok;
        // Without a display SDL falls back to a driver that draws into memory: the clip would
        // play to no one and end as if it had been watched. Such a driver is used only when
        // asked for by name (SDL_VIDEODRIVER).
        const char* driver = ok ? SDL_GetCurrentVideoDriver() : nullptr;
        if (driver && !std::getenv("SDL_VIDEODRIVER") &&
            (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy"))) {
            error = "no display to show it on";
            ok = false;
        }
        SDL_Window* window = nullptr;
        SDL_Renderer* renderer = nullptr;
        if (ok) {
            Layout l;
            {
                std::lock_guard<std::mutex> guard(m_windowLock);
                l = m_layout;
            }
            int w = int(l.width), h = int(l.height);
            // Height is kept and width follows the aspect: 480 rows at 16:9 give 853. The 64-bit
            // product avoids overflow with large aspect numbers.
            if (l.aspectX && l.aspectY) w = int(int64_t(h) * l.aspectX / l.aspectY);
            if (w <= 0) w = 320;
            if (h <= 0) h = 240;
            window = SDL_CreateWindow("lumetrix", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                      w, h, SDL_WINDOW_RESIZABLE);
            if (window) renderer = SDL_CreateRenderer(window, -1, 0);
            if (window && !renderer)
                renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
            if (!renderer) {
                error = SDL_GetError();
                ok = false;
            }
        }
        {
            std::lock_guard<std::mutex> guard(m_windowLock);
            m_windowError = ok ? "" : error;
            // Set on failure as well as on success, since OnStartStreaming waits for it without a
            // time limit.
            m_ready = true;
            m_windowCond.notify_all();
        }
        SDL_Texture* texture = nullptr;
        Layout textureLayout;
        std::vector<uint8_t> frame;
        Layout frameLayout;
        bool haveFrame = false;
        while (ok) {
            bool fresh = false, redraw = false;
            {
                std::unique_lock<std::mutex> lock(m_windowLock);
                // The timeout lets window events be polled even while no frames arrive.
                m_windowCond.wait_for(lock, std::chrono::milliseconds(10), [this] {
                    return m_quit || m_newFrame || m_fullScreenChanged;
                });
                if (m_quit) break;
                if (m_newFrame) {
                    // Swapping keeps the lock short and hands the old buffer back, so the next
                    // assign can reuse its memory.
                    frame.swap(m_frame);
                    frameLayout = m_frameLayout;
                    m_newFrame = false;
                    fresh = haveFrame = true;
                }
                if (m_fullScreenChanged) {
                    m_fullScreenChanged = false;
                    SDL_SetWindowFullscreen(window,
                                            m_fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
                    redraw = true;
                }
            }
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
                if (e.type == SDL_QUIT ||
                    (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
                    // The exchange makes the abort event go out once, however often the user
                    // closes the window.
                    if (!m_closed.exchange(true)) NotifyEvent(EC_USERABORT, S_OK, 0);
                } else if (e.type == SDL_KEYDOWN) {
                    LONG k = KeyCode(e.key.keysym.sym);
                    std::lock_guard<std::mutex> guard(m_windowLock);
                    // At most 64 keys are held; when nobody reads them, further ones are
                    // discarded.
                    if (k && m_keys.size() < 64) m_keys.push_back(k);
                } else if (e.type == SDL_WINDOWEVENT) {
                    redraw = true;
                }
            }
            // Draws only for a new frame or after a window change; in the latter case the existing
            // texture is shown again without an upload.
            if (!haveFrame || (!fresh && !redraw)) continue;
            const Layout& l = frameLayout;
            if (fresh) {
                // The row length is not compared: a switch to padded rows alters only how the
                // frame is read, so the texture can stay.
                if (!texture || textureLayout.format != l.format ||
                    textureLayout.width != l.width || textureLayout.height != l.height) {
                    if (texture) SDL_DestroyTexture(texture);
                    texture = SDL_CreateTexture(renderer, l.format, SDL_TEXTUREACCESS_STREAMING,
                                                int(l.width), int(l.height));
                    textureLayout = l;
                }
                if (!texture) continue;
                int pitch = int(l.rowPixels * l.bytesPerPixel);
                const uint8_t* top = frame.data();
                if (l.bottomUp) {
                    // Starts at the last stored row and steps backwards. For 480 rows of 1472
                    // bytes the first row read begins at 705088.
                    top += size_t(pitch) * size_t(l.height - 1);
                    pitch = -pitch;
                }
                void* pixels = nullptr;
                int texturePitch = 0;
                if (SDL_LockTexture(texture, nullptr, &pixels, &texturePitch) == 0) {
                    size_t rowBytes = size_t(l.width) * size_t(l.bytesPerPixel);
                    // Copied row by row because the texture's pitch may differ from the frame's,
                    // and only the shown width is taken.
                    for (LONG y = 0; y < l.height; ++y)
                        std::memcpy(static_cast<uint8_t*>(pixels) + size_t(y) * texturePitch,
                                    top + ptrdiff_t(y) * pitch, rowBytes);
                    SDL_UnlockTexture(texture);
                }
            }
            if (!texture) continue;
            // Letterboxed to the window, keeping the picture aspect.
            int ww = 0, wh = 0;
            SDL_GetRendererOutputSize(renderer, &ww, &wh);
            double aspect = l.aspectX && l.aspectY ? double(l.aspectX) / l.aspectY
                                                   : double(l.width) / double(l.height);
            // Fits the width first, then the height if that is too tall. At an aspect of 1.5, a
            // 900 × 900 window gives 900 × 600 at y = 150, and a 900 × 400 window gives 600 × 400
            // at x = 150.
            SDL_Rect dst{0, 0, ww, int(ww / aspect)};
            if (dst.h > wh) {
                dst.h = wh;
                dst.w = int(wh * aspect);
            }
            dst.x = (ww - dst.w) / 2;
            dst.y = (wh - dst.h) / 2;
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            // Paints the bars black; the copy covers only dst.
            SDL_RenderClear(renderer);
            SDL_RenderCopy(renderer, texture, nullptr, &dst);
            SDL_RenderPresent(renderer);
        }
        // Released in reverse order of creation. Each may be null when opening failed part of the
        // way.
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        if (acquired) SdlRelease(SDL_INIT_VIDEO);
        SdlThreadDone();
    }

    std::mutex m_timingLock;  // the clock and start time as the streaming thread sees them
    IReferenceClock* m_clock = nullptr;  // with a reference
    REFERENCE_TIME m_start = 0;
    CWindowAllocator* m_allocator = nullptr;  // with a reference
    // Row pixels of the type first connected with; 0 while there is no connection, which LayoutOf
    // takes as no cropping.
    LONG m_pictureWidth = 0;
    bool m_askedWidth = false;
    std::atomic<long> m_shown{0};
    std::atomic<long> m_dropped{0};
    std::atomic<bool> m_closed{false};

    std::thread m_thread;
    std::mutex m_windowLock;  // guards what follows
    std::condition_variable m_windowCond;
    Layout m_layout;
    std::vector<uint8_t> m_frame;
    Layout m_frameLayout;
    bool m_newFrame = false;
    bool m_fullScreen = false;
    bool m_fullScreenChanged = false;
    bool m_quit = false;
    // Never cleared once set, like m_windowError's outcome, because the thread opens the window
    // only once.
    bool m_ready = false;
    std::string m_windowError;
    std::deque<LONG> m_keys;
};

}  // namespace

CUnknown* CreateVideoWindowInstance(IUnknown* outer, HRESULT* phr) {
    auto* r = new (std::nothrow) CVideoWindow(outer, phr);
    if (!r) *phr = E_OUTOFMEMORY;
    return r;
}

}  // namespace platform
