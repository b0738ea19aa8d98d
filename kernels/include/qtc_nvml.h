/* Live power and clock readings of one CUDA device through NVML.
 *
 * NVML is opened at run time, so the program starts and mines on machines
 * without it; the readings are then simply absent. Whether the library is
 * usable is decided once, at the first call, and never tried again: a
 * missing library, a missing function or a failed initialisation is final for
 * the run. Later failures (bus id, device handle, power reading) concern only
 * the call that met them.
 *
 * Not thread-safe by design: its callers (start-up tuning, then the
 * statistics loop) both run on the main thread.
 */
#ifndef QTC_NVML_H
#define QTC_NVML_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Power draw (mW), enforced power limit (mW) and SM clock (MHz) of CUDA
 * device `device`. Returns 0 when all three outputs were written, -1
 * otherwise (then none is written). An unreadable limit or clock reads as 0
 * and is not a failure. */
int qtc_nvml_read(int device, uint32_t* power_mw, uint32_t* limit_mw, uint32_t* clock_mhz);

#ifdef __cplusplus
}
#endif

#endif /* QTC_NVML_H */
