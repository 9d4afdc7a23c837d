// The X11 editor of the test instrument: a plain child window of the host's
// parent window that asks for 320 x 200 and, once the host has told it the
// tempo the instrument received (port 3), writes tempo / 1000 to "level"
// (port 2) and sends an atom:Int 64 to the instrument's input (port 0). The
// instrument's echo on "notify" (port 7) is written to "echo" (port 8).

#include <lv2/atom/atom.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
    Display* display;
    Window window;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    LV2_URID intType, eventTransfer;
    float tempo;
    int written;
    float echo; // < 0: none to write
} Editor;

static LV2UI_Handle instantiate(const LV2UI_Descriptor* d, const char* plugin, const char* bundle,
                                LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                                const LV2_Feature* const* features)
{
    Window parent = 0;
    const LV2UI_Resize* resize = NULL;
    LV2_URID_Map* map = NULL;
    for (int i = 0; features[i]; ++i) {
        if (!strcmp(features[i]->URI, LV2_URID__map)) map = (LV2_URID_Map*)features[i]->data;
        if (!strcmp(features[i]->URI, LV2_UI__parent)) parent = (Window)(uintptr_t)features[i]->data;
        if (!strcmp(features[i]->URI, LV2_UI__resize)) resize = (const LV2UI_Resize*)features[i]->data;
    }
    if (!parent || !map) return NULL;
    Display* display = XOpenDisplay(NULL);
    if (!display) return NULL;
    Editor* e = (Editor*)calloc(1, sizeof(Editor));
    e->display = display;
    e->write = write;
    e->controller = controller;
    e->intType = map->map(map->handle, LV2_ATOM__Int);
    e->eventTransfer = map->map(map->handle, LV2_ATOM__eventTransfer);
    e->echo = -1.0f;
    e->window = XCreateSimpleWindow(display, parent, 0, 0, 320, 200, 0, 0, 0x2a6f97);
    XMapWindow(display, e->window);
    // The window is made on a connection of its own: wait until the server has
    // it, so the host and its other connections find it from now on.
    XSync(display, False);
    if (resize) resize->ui_resize(resize->handle, 320, 200);
    *widget = (LV2UI_Widget)(uintptr_t)e->window;
    return e;
}

static void cleanup(LV2UI_Handle h)
{
    Editor* e = (Editor*)h;
    XDestroyWindow(e->display, e->window);
    XCloseDisplay(e->display);
    free(e);
}

static void port_event(LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    Editor* e = (Editor*)h;
    if (port == 3 && format == 0 && size == sizeof(float)) memcpy(&e->tempo, buffer, sizeof(float));
    const LV2_Atom* atom = (const LV2_Atom*)buffer;
    if (port == 7 && format == e->eventTransfer && size == sizeof(LV2_Atom_Int) && atom->type == e->intType)
        e->echo = (float)((const LV2_Atom_Int*)atom)->body;
}

static int idle(LV2UI_Handle h)
{
    Editor* e = (Editor*)h;
    if (e->tempo > 0.0f && !e->written) {
        const float level = e->tempo / 1000.0f;
        e->write(e->controller, 2, sizeof level, 0, &level);
        const LV2_Atom_Int note = {{sizeof(int32_t), e->intType}, 64};
        e->write(e->controller, 0, sizeof note, e->eventTransfer, &note);
        e->written = 1;
    }
    if (e->echo >= 0.0f) {
        e->write(e->controller, 8, sizeof e->echo, 0, &e->echo);
        e->echo = -1.0f;
    }
    return 0;
}

static const void* extension_data(const char* uri)
{
    static const LV2UI_Idle_Interface idleInterface = {idle};
    return strcmp(uri, LV2_UI__idleInterface) ? NULL : &idleInterface;
}

static const LV2UI_Descriptor descriptor = {"urn:quillaro:test:worker-synth#ui", instantiate, cleanup, port_event,
                                            extension_data};

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) { return index == 0 ? &descriptor : NULL; }
