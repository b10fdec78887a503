/*
 * Backs a picture with a System V shared memory segment mapped by both this process and the X
 * server, and asks the server to copy rectangles of it to FLTK's current drawable. Resize drops
 * the old buffer, then checks the pixel layout, creates the segment and attaches it. It sets the
 * data pointer only once the server has confirmed. A failure on the way leaves an empty buffer of
 * size zero, for which Put does nothing.
 */
#include "lv2/ui/ImageBuffer.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

// Whether the server keeps 24-bit colour as 32-bit words 0x00RRGGBB, as nearly all do.
bool WordPixels() {
    // Worked out on the first call and kept for the life of the process, so FLTK's display and
    // visual must be set by then: Resize opens the display first.
    static const bool words = [] {
        if (!fl_visual || fl_visual->c_class != TrueColor || fl_visual->depth != 24 ||
            fl_visual->red_mask != 0xff0000 || fl_visual->green_mask != 0xff00 ||
            fl_visual->blue_mask != 0xff)
            return false;
        int count = 0;
        // A depth of 24 does not settle the layout: a server may pack such pixels in 24 bits or
        // pad them to 32.
        XPixmapFormatValues* formats = XListPixmapFormats(fl_display, &count);
        int bits = 0;
        for (int i = 0; i < count; i++)
            if (formats[i].depth == 24)
                bits = formats[i].bits_per_pixel;
        if (formats)
            XFree(formats);
        return bits == 32;
    }();
    return words;
}

// A server on another machine accepts the request to share memory and then fails it.
bool attachFailed = false;
int OnAttachError(Display*, XErrorEvent*) {
    attachFailed = true;
    return 0;
}

bool sharing = true;

} // namespace

struct ImageBuffer::Shared {
    XImage* image = nullptr;
    // The image points here (obdata) while it lives.
    XShmSegmentInfo segment = {};
};

ImageBuffer::ImageBuffer() = default;

ImageBuffer::~ImageBuffer() {
    Release();
}

void ImageBuffer::Release() {
    if (m_Shared) {
        if (fl_display)
            XShmDetach(fl_display, &m_Shared->segment);
        shmdt(m_Shared->segment.shmaddr);
        // Cleared first, so that destroying the image header cannot touch the address just
        // unmapped.
        m_Shared->image->data = nullptr;
        XDestroyImage(m_Shared->image);
        m_Shared.reset();
    }
    m_Data = nullptr;
    m_Width = m_Height = 0;
}

void ImageBuffer::AllowSharing(bool allowed) {
    sharing = allowed;
}

void ImageBuffer::Resize(int w, int h) {
    if (w == m_Width && h == m_Height && (m_Data || w <= 0 || h <= 0))
        return;
    Release();
    if (w <= 0 || h <= 0)
        return;
    fl_open_display();
    m_Width = w;
    m_Height = h;
    if (WordPixels() && sharing && XShmQueryExtension(fl_display)) {
        // On the heap from the start: moving the pointer into m_Shared later leaves the segment at
        // the address the image holds.
        auto shared = std::make_unique<Shared>();
        XShmSegmentInfo& segment = shared->segment;
        XImage* image = XShmCreateImage(fl_display, fl_visual->visual, 24, ZPixmap, nullptr,
                                        &segment, unsigned(w), unsigned(h));
        segment.shmid = -1;
        // Rows must follow each other without padding, since callers find a pixel at y * width +
        // x.
        if (image && image->bytes_per_line == w * 4 && image->bits_per_pixel == 32)
            segment.shmid = shmget(IPC_PRIVATE, size_t(w) * size_t(h) * 4, IPC_CREAT | 0600);
        void* address = segment.shmid >= 0 ? shmat(segment.shmid, nullptr, 0) : (void*)-1;
        if (address != (void*)-1) {
            segment.shmaddr = static_cast<char*>(address);
            segment.readOnly = True;
            image->data = segment.shmaddr;
            // Errors of earlier requests arrive here, under the previous handler, and are not
            // mistaken for a failed attach.
            XSync(fl_display, False);
            attachFailed = false;
            const XErrorHandler before = XSetErrorHandler(OnAttachError);
            const bool sent = XShmAttach(fl_display, &segment);
            // XShmAttach only queues the request; this round trip brings the server's refusal in
            // while OnAttachError is still installed.
            XSync(fl_display, False);
            XSetErrorHandler(before);
            if (sent && !attachFailed) {
                // Gone with its last user: nothing is left behind however the process ends.
                shmctl(segment.shmid, IPC_RMID, nullptr);
                shared->image = image;
                m_Data = reinterpret_cast<uint32_t*>(image->data);
                m_Shared = std::move(shared);
                return;
            }
            shmdt(address);
            image->data = nullptr;
        }
        if (segment.shmid >= 0)
            shmctl(segment.shmid, IPC_RMID, nullptr);
        if (image)
            XDestroyImage(image);
    }
    m_Width = m_Height = 0;
}

void ImageBuffer::Put(int x, int y, int w, int h, int dx, int dy) {
    // A rectangle reaching outside the picture is dropped whole, not clipped.
    if (!m_Data || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > m_Width || y + h > m_Height)
        return;
    XShmPutImage(fl_display, fl_window, fl_gc, m_Shared->image, x, y, dx, dy, unsigned(w),
                 unsigned(h), False);
}
