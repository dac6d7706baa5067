// The forwarders (platform/system/Forwarders.h) of each PortAudio and ALSA function the platform libraries call.
#include "platform/audio/SoundLibraries.h"
#include "platform/system/Forwarders.h"

#include <alsa/asoundlib.h>
#include <portaudio.h>

// Defines one forwarder through SX_FORWARD_TO, giving it two lambdas bound to the same library and
// name: one fetches the function with SoundFunction, the other announces it with
// NeedSoundFunction. The first macro argument is pasted after `SoundLibrary::`, so it must be
// spelled exactly as an enumerator. Parameters and arguments each come in their own parentheses,
// which keeps their commas inside one macro argument; the arguments must repeat the parameter
// names in order, as `(a0, a1)` does. Each line here is a demand on the installed library: one
// name it lacks takes away that library's other functions as well.
#define SX_FORWARD(library, name, result, parameters, arguments)                                                       \
    SX_FORWARD_TO([](const char* n) { return SxAudio::SoundFunction(SxAudio::SoundLibrary::library, n); },             \
                  [](const char* n) { SxAudio::NeedSoundFunction(SxAudio::SoundLibrary::library, n); }, name, result,  \
                  parameters, arguments)

extern "C" {
// One forwarder a line, as the library declares the function.
// clang-format off
// PortAudio

SX_FORWARD(PortAudio, Pa_AbortStream, PaError, (PaStream* a0), (a0))
SX_FORWARD(PortAudio, Pa_CloseStream, PaError, (PaStream* a0), (a0))
SX_FORWARD(PortAudio, Pa_GetDefaultInputDevice, PaDeviceIndex, (void), ())
SX_FORWARD(PortAudio, Pa_GetDefaultOutputDevice, PaDeviceIndex, (void), ())
SX_FORWARD(PortAudio, Pa_GetDeviceCount, PaDeviceIndex, (void), ())
SX_FORWARD(PortAudio, Pa_GetDeviceInfo, const PaDeviceInfo*, (PaDeviceIndex a0), (a0))
SX_FORWARD(PortAudio, Pa_GetErrorText, const char*, (PaError a0), (a0))
SX_FORWARD(PortAudio, Pa_GetHostApiCount, PaHostApiIndex, (void), ())
SX_FORWARD(PortAudio, Pa_GetHostApiInfo, const PaHostApiInfo*, (PaHostApiIndex a0), (a0))
SX_FORWARD(PortAudio, Pa_GetStreamInfo, const PaStreamInfo*, (PaStream* a0), (a0))
SX_FORWARD(PortAudio, Pa_HostApiDeviceIndexToDeviceIndex, PaDeviceIndex, (PaHostApiIndex a0, int a1), (a0, a1))
SX_FORWARD(PortAudio, Pa_Initialize, PaError, (void), ())
SX_FORWARD(PortAudio, Pa_IsFormatSupported, PaError,
           (const PaStreamParameters* a0, const PaStreamParameters* a1, double a2), (a0, a1, a2))
SX_FORWARD(PortAudio, Pa_IsStreamActive, PaError, (PaStream* a0), (a0))
SX_FORWARD(PortAudio, Pa_IsStreamStopped, PaError, (PaStream* a0), (a0))
SX_FORWARD(PortAudio, Pa_OpenStream, PaError,
           (PaStream** a0, const PaStreamParameters* a1, const PaStreamParameters* a2, double a3, unsigned long a4,
            PaStreamFlags a5, PaStreamCallback* a6, void* a7),
           (a0, a1, a2, a3, a4, a5, a6, a7))
SX_FORWARD(PortAudio, Pa_SetStreamFinishedCallback, PaError, (PaStream* a0, PaStreamFinishedCallback* a1), (a0, a1))
SX_FORWARD(PortAudio, Pa_StartStream, PaError, (PaStream* a0), (a0))
SX_FORWARD(PortAudio, Pa_StopStream, PaError, (PaStream* a0), (a0))
SX_FORWARD(PortAudio, Pa_Terminate, PaError, (void), ())

// ALSA

SX_FORWARD(Alsa, snd_card_get_name, int, (int a0, char** a1), (a0, a1))
SX_FORWARD(Alsa, snd_card_next, int, (int* a0), (a0))
SX_FORWARD(Alsa, snd_mixer_attach, int, (snd_mixer_t* a0, const char* a1), (a0, a1))
SX_FORWARD(Alsa, snd_mixer_close, int, (snd_mixer_t* a0), (a0))
SX_FORWARD(Alsa, snd_mixer_elem_next, snd_mixer_elem_t*, (snd_mixer_elem_t* a0), (a0))
SX_FORWARD(Alsa, snd_mixer_first_elem, snd_mixer_elem_t*, (snd_mixer_t* a0), (a0))
SX_FORWARD(Alsa, snd_mixer_load, int, (snd_mixer_t* a0), (a0))
SX_FORWARD(Alsa, snd_mixer_open, int, (snd_mixer_t** a0, int a1), (a0, a1))
SX_FORWARD(Alsa, snd_mixer_selem_get_capture_group, int, (snd_mixer_elem_t* a0), (a0))
SX_FORWARD(Alsa, snd_mixer_selem_get_capture_switch, int,
           (snd_mixer_elem_t* a0, snd_mixer_selem_channel_id_t a1, int* a2), (a0, a1, a2))
SX_FORWARD(Alsa, snd_mixer_selem_get_capture_volume, int,
           (snd_mixer_elem_t* a0, snd_mixer_selem_channel_id_t a1, long* a2), (a0, a1, a2))
SX_FORWARD(Alsa, snd_mixer_selem_get_capture_volume_range, int, (snd_mixer_elem_t* a0, long* a1, long* a2),
           (a0, a1, a2))
SX_FORWARD(Alsa, snd_mixer_selem_get_enum_item, int,
           (snd_mixer_elem_t* a0, snd_mixer_selem_channel_id_t a1, unsigned int* a2), (a0, a1, a2))
SX_FORWARD(Alsa, snd_mixer_selem_get_enum_item_name, int, (snd_mixer_elem_t* a0, unsigned int a1, size_t a2, char* a3),
           (a0, a1, a2, a3))
SX_FORWARD(Alsa, snd_mixer_selem_get_enum_items, int, (snd_mixer_elem_t* a0), (a0))
SX_FORWARD(Alsa, snd_mixer_selem_get_index, unsigned int, (snd_mixer_elem_t* a0), (a0))
SX_FORWARD(Alsa, snd_mixer_selem_get_name, const char*, (snd_mixer_elem_t* a0), (a0))
SX_FORWARD(Alsa, snd_mixer_selem_get_playback_switch, int,
           (snd_mixer_elem_t* a0, snd_mixer_selem_channel_id_t a1, int* a2), (a0, a1, a2))
SX_FORWARD(Alsa, snd_mixer_selem_get_playback_volume, int,
           (snd_mixer_elem_t* a0, snd_mixer_selem_channel_id_t a1, long* a2), (a0, a1, a2))
SX_FORWARD(Alsa, snd_mixer_selem_get_playback_volume_range, int, (snd_mixer_elem_t* a0, long* a1, long* a2),
           (a0, a1, a2))
SX_FORWARD(Alsa, snd_mixer_selem_has_capture_channel, int, (snd_mixer_elem_t* a0, snd_mixer_selem_channel_id_t a1),
           (a0, a1))
SX_FORWARD(Alsa, snd_mixer_selem_has_capture_switch, int, (snd_mixer_elem_t* a0), (a0))
SX_FORWARD(Alsa, snd_mixer_selem_has_capture_switch_exclusive, int, (snd_mixer_elem_t* a0), (a0))
SX_FORWARD(Alsa, snd_mixer_selem_has_capture_switch_joined, int, (snd_mixer_elem_t* a0), (a0))
SX_FORWARD(Alsa, snd_mixer_selem_has_capture_volume, int, (snd_mixer_elem_t* a0), (a0))
SX_FORWARD(Alsa, snd_mixer_selem_has_capture_volume_joined, int, (snd_mixer_elem_t* a0), (a0))
SX_FORWARD(Alsa, snd_mixer_selem_has_playback_channel, int, (snd_mixer_elem_t* a0, snd_mixer_selem_channel_id_t a1),
           (a0, a1))
SX_FORWARD(Alsa, snd_mixer_selem_has_playback_switch, int, (snd_mixer_elem_t* a0), (a0))
SX_FORWARD(Alsa, snd_mixer_selem_has_playback_switch_joined, int, (snd_mixer_elem_t* a0), (a0))
SX_FORWARD(Alsa, snd_mixer_selem_has_playback_volume, int, (snd_mixer_elem_t* a0), (a0))
SX_FORWARD(Alsa, snd_mixer_selem_has_playback_volume_joined, int, (snd_mixer_elem_t* a0), (a0))
SX_FORWARD(Alsa, snd_mixer_selem_is_active, int, (snd_mixer_elem_t* a0), (a0))
SX_FORWARD(Alsa, snd_mixer_selem_is_enum_capture, int, (snd_mixer_elem_t* a0), (a0))
SX_FORWARD(Alsa, snd_mixer_selem_is_enumerated, int, (snd_mixer_elem_t* a0), (a0))
SX_FORWARD(Alsa, snd_mixer_selem_register, int,
           (snd_mixer_t* a0, struct snd_mixer_selem_regopt* a1, snd_mixer_class_t** a2), (a0, a1, a2))
SX_FORWARD(Alsa, snd_mixer_selem_set_capture_switch_all, int, (snd_mixer_elem_t* a0, int a1), (a0, a1))
SX_FORWARD(Alsa, snd_mixer_selem_set_capture_volume_all, int, (snd_mixer_elem_t* a0, long a1), (a0, a1))
SX_FORWARD(Alsa, snd_mixer_selem_set_enum_item, int,
           (snd_mixer_elem_t* a0, snd_mixer_selem_channel_id_t a1, unsigned int a2), (a0, a1, a2))
SX_FORWARD(Alsa, snd_mixer_selem_set_playback_switch_all, int, (snd_mixer_elem_t* a0, int a1), (a0, a1))
SX_FORWARD(Alsa, snd_mixer_selem_set_playback_volume_all, int, (snd_mixer_elem_t* a0, long a1), (a0, a1))
// clang-format on
} // extern "C"
