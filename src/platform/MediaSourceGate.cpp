#include "MediaSourceGate.h"

#include <gst/gst.h>

#include <mutex>
#include <vector>

struct MediaSourceGate::Held
{
    struct Probe
    {
        GstPad *pad; // a reference of the gate's own
        gulong id;
    };
    std::vector<Probe> probes;
};

namespace
{

// The gate open on this thread, the innermost one.
thread_local MediaSourceGate::Held *openGate = nullptr;

GstPadProbeReturn holdData(GstPad *, GstPadProbeInfo *, gpointer)
{
    return GST_PAD_PROBE_OK; // a blocking probe: the data waits until the probe goes
}

// A decoder has made the source it reads its URI through, before linking or starting it.
gboolean sourceSetUp(GSignalInvocationHint *, guint count, const GValue *values, gpointer)
{
    MediaSourceGate::Held *gate = openGate;
    if (!gate || count < 2 || !G_VALUE_HOLDS_OBJECT(&values[1]))
        return TRUE;
    auto *source = static_cast<GstElement *>(g_value_get_object(&values[1]));
    GstPad *pad = source && GST_IS_ELEMENT(source) ? gst_element_get_static_pad(source, "src")
                                                   : nullptr;
    if (!pad)
        return TRUE;
    // Data only, pushed or pulled: the queries and events of the pipeline's start still pass.
    const gulong id = gst_pad_add_probe(
        pad,
        GstPadProbeType(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER
                        | GST_PAD_PROBE_TYPE_BUFFER_LIST | GST_PAD_PROBE_TYPE_PULL),
        holdData, nullptr, nullptr);
    if (id)
        gate->probes.push_back({pad, id});
    else
        gst_object_unref(pad);
    return TRUE; // stays for the next source
}

// Hooks every URI decoder's source setup, once GStreamer has been started (by the first player).
bool hookSourceSetup()
{
    // Gates may be opened on more than one thread; the hook goes in once.
    static std::mutex hooking;
    const std::lock_guard<std::mutex> locked(hooking);
    static bool hooked = false;
    if (hooked || !gst_is_initialized())
        return hooked;
    GstElementFactory *factory = gst_element_factory_find("uridecodebin");
    if (!factory)
        return false;
    GstPluginFeature *loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory));
    gst_object_unref(factory);
    if (!loaded)
        return false;
    const GType type = gst_element_factory_get_element_type(GST_ELEMENT_FACTORY(loaded));
    gst_object_unref(loaded);
    if (!type)
        return false;
    // Signals exist once their class does; the class stays for the program's life.
    g_type_class_ref(type);
    const guint signal = g_signal_lookup("source-setup", type);
    if (!signal)
        return false;
    g_signal_add_emission_hook(signal, 0, sourceSetUp, nullptr, nullptr);
    hooked = true;
    return true;
}

} // namespace

MediaSourceGate::MediaSourceGate()
    : m_held(new Held)
    , m_outer(openGate) // lets its own sources go at its own end
{
    hookSourceSetup();
    openGate = m_held;
}

MediaSourceGate::~MediaSourceGate()
{
    openGate = m_outer;
    for (const Held::Probe &probe : m_held->probes) {
        gst_pad_remove_probe(probe.pad, probe.id);
        gst_object_unref(probe.pad);
    }
    delete m_held;
}

int MediaSourceGate::waitingSources() const
{
    int waiting = 0;
    for (const Held::Probe &probe : m_held->probes)
        waiting += gst_pad_is_blocking(probe.pad) ? 1 : 0;
    return waiting;
}
