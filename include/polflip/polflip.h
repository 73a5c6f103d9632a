/*
 * Polflip: the contract between a host audio application and the plug-in.
 *
 * The host loads the library (Polflip.dll on Windows, libPolflip.so on Linux) and resolves the
 * entry points below by name. Every record here is plain C with a fixed field order; on 32-bit
 * Windows the sizes and offsets are the ones pinned at the end of this file, and a 64-bit build
 * uses the same declarations with natural alignment. No entry point lets a C++ exception
 * escape, and none keeps a pointer to a record the host passes in, except where a comment says
 * so.
 *
 * Threads. Each entry point below says, in a [thread: ...] line, which thread may call it and
 * what may run at the same time. The words used there:
 *   any thread      - any thread of the host, also alongside every other call.
 *   instance thread - one thread at a time per instance: the host serialises these calls on one
 *                     instance (they may move between threads); calls on different instances
 *                     may run at the same time.
 *   audio thread    - the thread that runs ProcessStream for the instance; it may differ from
 *                     the instance thread, and the host may move it between threads from one
 *                     call to the next, never running two calls on one instance at once.
 *   panel thread    - the thread that owns the settings panel's parent window and runs its
 *                     messages; the panel's clicks run there.
 * The two flag bytes are the only state shared between these threads: the library reads and
 * writes them atomically, so ProcessStream may run while the panel, LoadPreset, SavePreset,
 * SavePresetXml or CopySettings use the same instance. A host that writes them itself while
 * ProcessStream runs must write them atomically too (one byte store each). Nothing else of an
 * instance may be used by two threads at once.
 */
#ifndef POLFLIP_POLFLIP_H
#define POLFLIP_POLFLIP_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define POLFLIP_CALL __cdecl
#else
#define POLFLIP_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An open registry key, as the host's registry functions hand it out (HKEY on Windows). */
typedef struct HKEY__* PolflipKey;

/* A window of the host's window system (HWND on Windows). */
typedef struct HWND__* PolflipWindow;

/* An element of the host's preset tree; its layout is in polflip/preset_tree.h. */
struct CPresetElement;

/* Number of frames in the largest request that ProcessStream hands to the callback. */
enum { StreamBlockFrames = 4096 };

/*
 * Filled by PlugInInfo. The host allocates it and sets `size` to sizeof(PlugInInfoRecord)
 * (24 on 32-bit Windows, 32 in a 64-bit build); the library never writes `size` or `field5`.
 * The two strings are constants of the library, valid while it is loaded.
 */
typedef struct PlugInInfoRecord {
    uint32_t size;
    uint32_t field1;        /* 0 */
    const char* effectName; /* "Polflip" */
    const char* vendorName; /* "Quorrel" */
    uint32_t field4;        /* 0x00040000 */
    uint32_t field5;        /* left as the host set it */
} PlugInInfoRecord;

/*
 * A block of non-interleaved 32-bit float samples, one array per channel (channel 0 left,
 * channel 1 right). The channel pointers form a growable array: [channelBegin, channelEnd) are
 * in use, channelCapacityEnd ends the reserved storage. Each channel array has room for
 * `requestedFrames` floats.
 */
typedef struct SampleBlock {
    uint32_t reserved;    /* not read by the library; undefined in blocks it builds */
    float** channelBegin; /* null when the block has no channel array */
    float** channelEnd;
    float** channelCapacityEnd; /* not read by the library in blocks it receives */
    int32_t requestedFrames;
    uint32_t deliveredFrames; /* written by ProcessStream before it returns */
} SampleBlock;

/*
 * The host's pull function. Called by ProcessStream, on the audio thread during that call,
 * with the context given to SetStreamCallBack and a block of 1 to StreamBlockFrames requested
 * frames whose channel pointers lie inside the host's own arrays. It fills the first frames
 * of each channel array of that block and returns how many it filled, at most the block's
 * requestedFrames. The library takes the request and the channel pointers from its own copy
 * made before the call: a callback that changes the block changes nothing that is negated, and
 * a count above the request counts as the request. It must not call ProcessStream, OpenStream,
 * CloseStream, SetStreamCallBack or Free on the instance it serves.
 */
typedef uint32_t(POLFLIP_CALL* StreamCallBack)(void* context, SampleBlock* block);

/*
 * The stream format the host passes to OpenStream. The library reads only `channelCount`
 * and keeps no pointer; the host may pass a longer record that starts this way.
 */
typedef struct StreamFormatRecord {
    uint16_t formatTag; /* not read */
    uint16_t channelCount;
} StreamFormatRecord;

/*
 * The stream record behind EffectInstance.streamBuffers: it starts with a SampleBlock whose
 * channel pointers address the stream's own buffers (one per channel, StreamBlockFrames floats
 * each) and whose requestedFrames holds StreamBlockFrames after OpenStream, then the size of
 * the latest request that ProcessStream handed to the callback in one piece. The rest of the
 * record is the library's. Hosts may read that SampleBlock between calls; they never write it.
 */
struct StreamBuffers;

/*
 * One effect instance. Hosts treat the pointer as an opaque handle; the layout is fixed because
 * the settings panel edits the two flag bytes in place while ProcessStream reads them (see
 * "Threads" above: they are accessed atomically).
 */
typedef struct EffectInstance {
    uint8_t flipLeft;                    /* 1: negate channel 0 */
    uint8_t flipRight;                   /* 1: negate channel 1 */
    StreamCallBack streamCallBack;       /* null until SetStreamCallBack */
    void* callBackContext;               /* null until SetStreamCallBack */
    struct StreamBuffers* streamBuffers; /* owned; null while no stream is open */
} EffectInstance;

/*
 * Entry points. All use the C calling convention and return 1 on success. A null instance,
 * out pointer or record does nothing and returns 0; so does a call that runs out of memory,
 * which also leaves nothing half-made behind (an out handle then comes back null).
 */

/* Creates an instance with the flags of a preset: registry subkey `section` below `rootKey`
 * when rootKey is not null, else section `section` of the profile file `fileName`, else both
 * flags clear. Missing values load as clear.
 * [thread: any thread; alongside calls on other instances] */
int32_t POLFLIP_CALL Initialize(const char* fileName, const char* section, PolflipKey rootKey,
                                EffectInstance** instance);

/* Creates an instance with the flags held in the children of a preset tree element. A null
 * element, like any null record, gives 0 and a null handle.
 * [thread: any thread; the element's tree must not change meanwhile] */
int32_t POLFLIP_CALL InitializeXml(struct CPresetElement* element, EffectInstance** instance);

/* Replaces the instance's flags with a preset's, as Initialize reads it.
 * [thread: instance thread; may run alongside ProcessStream and the panel] */
int32_t POLFLIP_CALL LoadPreset(const char* fileName, const char* section, PolflipKey rootKey,
                                EffectInstance* instance);

/* Writes the instance's flags as a preset, each as 1 when its byte is 1 and 0 otherwise. 0 when
 * the registry subkey cannot be opened or created (then nothing is written) or the profile file
 * could not be written.
 * [thread: instance thread; may run alongside ProcessStream and the panel] */
int32_t POLFLIP_CALL SavePreset(const char* fileName, const char* section, PolflipKey rootKey,
                                EffectInstance* instance);

/* Writes the instance's flags into children of a preset tree element; they stay the host's.
 * 0, writing nothing, for a null element.
 * [thread: instance thread; may run alongside ProcessStream and the panel; the element's tree
 * must not be used by another thread meanwhile] */
int32_t POLFLIP_CALL SavePresetXml(struct CPresetElement* element, EffectInstance* instance);

/* Creates an instance with the source's flags and no callback, context or stream.
 * [thread: the source's instance thread; may run alongside the source's ProcessStream and
 * panel] */
int32_t POLFLIP_CALL CopySettings(EffectInstance** instance, const EffectInstance* source);

/* Destroys an instance, with its stream if the host left one open. A null handle is ignored.
 * Destroy the instance's settings panel first.
 * [thread: instance thread; nothing else may use the instance meanwhile or afterwards] */
void POLFLIP_CALL Free(EffectInstance* instance);

/* Fills the record; 0, with the record untouched, when its size is not sizeof the record.
 * [thread: any thread, at any time] */
int32_t POLFLIP_CALL PlugInInfo(PlugInInfoRecord* record);

/* Registers the pull callback and its context, replacing earlier ones.
 * [thread: instance thread; not while the instance's ProcessStream runs] */
int32_t POLFLIP_CALL SetStreamCallBack(StreamCallBack callBack, void* context, EffectInstance* instance);

/* Opens a stream for the format's channel count, replacing an open one.
 * [thread: instance thread; not while the instance's ProcessStream runs] */
int32_t POLFLIP_CALL OpenStream(EffectInstance* instance, const StreamFormatRecord* format);

/* Closes the instance's stream; closing a closed stream does nothing.
 * [thread: instance thread; not while the instance's ProcessStream runs] */
int32_t POLFLIP_CALL CloseStream(EffectInstance* instance);

/* Pulls up to block->requestedFrames frames through the callback, in requests of at most
 * StreamBlockFrames, directly into the block's arrays, and negates the selected channels in
 * place: channel 0 when flipLeft is 1 and the block has one or two channels, channel 1 when
 * flipRight is 1 and it has two; blocks of more channels pass unchanged. The request, the
 * channel pointers and the flags are read once, when the call begins. Returns the frames
 * delivered, also stored in block->deliveredFrames; a short delivery ends the call. A request
 * of 0 frames or fewer calls nothing and returns 0.
 * [thread: audio thread; one call at a time per instance; may run alongside the instance's
 * panel, LoadPreset, SavePreset, SavePresetXml and CopySettings, not alongside its other
 * entry points] */
uint32_t POLFLIP_CALL ProcessStream(SampleBlock* block, EffectInstance* instance);

/* Creates the settings panel for the instance: a modeless dialog with one check box per
 * channel, made a hidden child of `parent` at 0, 0 of its client area, 130 by 27 dialog units;
 * showing and placing it are the host's business. The boxes show the instance's flags; every
 * click on one writes both flags into the instance and then posts WM_COMMAND to the panel's
 * parent, wParam 0x04000000 (control 0, notification 0x0400), lParam the panel's window.
 * Creating the panel posts nothing. Returns the panel's window, 0 when none was made (also for
 * a null parent or instance). The panel frees itself when its window is destroyed, directly or
 * with its parent; destroy it before freeing the instance.
 * [thread: panel thread (on Windows the thread that owns `parent`; natively any thread, the
 * library's window system serialising its calls); the panel's messages then run there,
 * alongside the instance's ProcessStream. Panels of different instances may live on different
 * threads] */
intptr_t POLFLIP_CALL CreateSettingsWindow(PolflipWindow parent, EffectInstance* instance);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* Every entry point by name, for hosts that look them up at run time: X(name) once each. */
/* clang-format off */
#define POLFLIP_ENTRY_POINTS(X)                                                                 \
    X(Initialize) X(InitializeXml) X(LoadPreset) X(SavePreset) X(SavePresetXml) X(CopySettings) \
    X(Free) X(PlugInInfo) X(SetStreamCallBack) X(OpenStream) X(CloseStream) X(ProcessStream)    \
    X(CreateSettingsWindow)
/* clang-format on */

/* Layout checks: 32-bit Windows fixes the offsets; 64-bit builds use natural alignment. */
#if defined(__cplusplus)
#define POLFLIP_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define POLFLIP_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#ifdef POLFLIP_STATIC_ASSERT
#if UINTPTR_MAX == 0xFFFFFFFFu
POLFLIP_STATIC_ASSERT(sizeof(PlugInInfoRecord) == 24, "PlugInInfoRecord is 24 bytes");
POLFLIP_STATIC_ASSERT(offsetof(PlugInInfoRecord, effectName) == 8, "effectName at 8");
POLFLIP_STATIC_ASSERT(offsetof(PlugInInfoRecord, vendorName) == 12, "vendorName at 12");
POLFLIP_STATIC_ASSERT(offsetof(PlugInInfoRecord, field4) == 16, "field4 at 16");
POLFLIP_STATIC_ASSERT(offsetof(PlugInInfoRecord, field5) == 20, "field5 at 20");
POLFLIP_STATIC_ASSERT(sizeof(SampleBlock) == 24, "SampleBlock is 24 bytes");
POLFLIP_STATIC_ASSERT(offsetof(SampleBlock, channelBegin) == 4, "channelBegin at 4");
POLFLIP_STATIC_ASSERT(offsetof(SampleBlock, channelEnd) == 8, "channelEnd at 8");
POLFLIP_STATIC_ASSERT(offsetof(SampleBlock, channelCapacityEnd) == 12, "capacity at 12");
POLFLIP_STATIC_ASSERT(offsetof(SampleBlock, requestedFrames) == 16, "requestedFrames at 16");
POLFLIP_STATIC_ASSERT(offsetof(SampleBlock, deliveredFrames) == 20, "deliveredFrames at 20");
POLFLIP_STATIC_ASSERT(offsetof(EffectInstance, streamCallBack) == 4, "callback at 4");
POLFLIP_STATIC_ASSERT(offsetof(EffectInstance, callBackContext) == 8, "context at 8");
POLFLIP_STATIC_ASSERT(offsetof(EffectInstance, streamBuffers) == 12, "stream at 12");
POLFLIP_STATIC_ASSERT(sizeof(EffectInstance) == 16, "EffectInstance is 16 bytes");
#else
POLFLIP_STATIC_ASSERT(sizeof(PlugInInfoRecord) == 32, "PlugInInfoRecord is 32 bytes");
POLFLIP_STATIC_ASSERT(sizeof(SampleBlock) == 40, "SampleBlock is 40 bytes");
POLFLIP_STATIC_ASSERT(offsetof(SampleBlock, requestedFrames) == 32, "requestedFrames at 32");
#endif
POLFLIP_STATIC_ASSERT(offsetof(EffectInstance, flipLeft) == 0, "flipLeft first");
POLFLIP_STATIC_ASSERT(offsetof(EffectInstance, flipRight) == 1, "flipRight second");
POLFLIP_STATIC_ASSERT(offsetof(EffectInstance, streamCallBack) < offsetof(EffectInstance, callBackContext) &&
                          offsetof(EffectInstance, callBackContext) < offsetof(EffectInstance, streamBuffers),
                      "EffectInstance field order");
POLFLIP_STATIC_ASSERT(offsetof(StreamFormatRecord, channelCount) == 2, "channelCount at 2");
#endif

#endif /* POLFLIP_POLFLIP_H */
