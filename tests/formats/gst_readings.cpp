// Runs a GStreamer pipeline to its end, then prints properties of one of its elements, one
// "NAME VALUE" line each: what an application reads of an element's output controls, which
// gst-launch-1.0 has no way to show.
//   gst_readings PIPELINE ELEMENT PROPERTY...
// Exit 0, 1 when the pipeline fails, 2 for a bad argument.
#include <gst/gst.h>

#include <cstdio>
#include <memory>

namespace {

struct Unref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
using Element = std::unique_ptr<GstElement, Unref>;

// Runs `pipeline` until its end of stream or an error: whether it ended well.
bool RunToEnd(GstElement* pipeline) {
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return false;
    const std::unique_ptr<GstBus, Unref> bus(gst_element_get_bus(pipeline));
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus.get(), GST_CLOCK_TIME_NONE, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ended = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message && !ended) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        std::fprintf(stderr, "gst_readings: %s\n", error ? error->message : "error");
        g_clear_error(&error);
    }
    if (message) gst_message_unref(message);
    return ended;
}

// Prints a property as a number (an enum as its value).
bool Print(GstElement* element, const char* name) {
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), name);
    if (!spec) {
        std::fprintf(stderr, "gst_readings: no property %s\n", name);
        return false;
    }
    GValue value = G_VALUE_INIT, number = G_VALUE_INIT;
    g_value_init(&value, spec->value_type);
    g_object_get_property(G_OBJECT(element), name, &value);
    g_value_init(&number, G_TYPE_DOUBLE);
    const bool shown = G_VALUE_HOLDS_ENUM(&value) ? (g_value_set_double(&number, g_value_get_enum(&value)), true)
                                                  : g_value_transform(&value, &number);
    if (shown) std::printf("%s %.6f\n", name, g_value_get_double(&number));
    g_value_unset(&value);
    g_value_unset(&number);
    if (!shown) std::fprintf(stderr, "gst_readings: %s is not a number\n", name);
    return shown;
}

}  // namespace

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: gst_readings PIPELINE ELEMENT PROPERTY...\n");
        return 2;
    }
    GError* error = nullptr;
    const Element pipeline(gst_parse_launch(argv[1], &error));
    if (!pipeline || error) {
        std::fprintf(stderr, "gst_readings: %s\n", error ? error->message : "no pipeline");
        g_clear_error(&error);
        return 2;
    }
    const Element element(gst_bin_get_by_name(GST_BIN(pipeline.get()), argv[2]));
    if (!element) {
        std::fprintf(stderr, "gst_readings: no element %s\n", argv[2]);
        return 2;
    }
    // The readings are taken before the pipeline stops, while the element still holds them.
    int status = RunToEnd(pipeline.get()) ? 0 : 1;
    for (int i = 3; status == 0 && i < argc; ++i) status = Print(element.get(), argv[i]) ? 0 : 2;
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return status;
}
