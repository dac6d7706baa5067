// The forwarders (platform/system/Forwarders.h) of each FFTW function the engine calls.
#include "platform/fftw/FftwLibrary.h"
#include "platform/system/Forwarders.h"

#include <cstdio>
#include <fftw3.h>

#define SX_FORWARD(name, result, parameters, arguments)                                                                \
    SX_FORWARD_TO([](const char* n) { return SxFftw::Function(n); }, [](const char* n) { SxFftw::NeedFunction(n); },   \
                  name, result, parameters, arguments)

extern "C" {
// One forwarder a line, as FFTW declares the function.
// clang-format off
SX_FORWARD(fftwf_alloc_real, float*, (size_t a0), (a0))
SX_FORWARD(fftwf_free, void, (void* a0), (a0))
SX_FORWARD(fftwf_plan_dft_r2c_1d, fftwf_plan, (int a0, float* a1, fftwf_complex* a2, unsigned a3), (a0, a1, a2, a3))
SX_FORWARD(fftwf_plan_dft_c2r_1d, fftwf_plan, (int a0, fftwf_complex* a1, float* a2, unsigned a3), (a0, a1, a2, a3))
SX_FORWARD(fftwf_execute_dft_r2c, void, (const fftwf_plan a0, float* a1, fftwf_complex* a2), (a0, a1, a2))
SX_FORWARD(fftwf_execute_dft_c2r, void, (const fftwf_plan a0, fftwf_complex* a1, float* a2), (a0, a1, a2))
SX_FORWARD(fftwf_destroy_plan, void, (fftwf_plan a0), (a0))
SX_FORWARD(fftwf_export_wisdom_to_string, char*, (), ())
SX_FORWARD(fftwf_import_wisdom_from_file, int, (FILE* a0), (a0))
// clang-format on
} // extern "C"
