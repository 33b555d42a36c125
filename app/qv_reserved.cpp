// Entry points kept for programs built against the library's full interface; they do nothing.
#include "qv_device.h"

extern "C" {

// The parameter is unnamed because its value has no effect: the answer is 0 for every argument,
// the same value the library's working calls return on success.
int Qv_VideoReserved1(int32_t)
{
	return 0;
}

int Qv_VideoReserved2(int32_t)
{
	return 0;
}

int Qv_VideoReserved3(int32_t)
{
	return 0;
}

void Qv_AudioReserved1(int32_t) {}

int Qv_AudioReserved2(int32_t)
{
	return 0;
}

// The one entry here whose result depends on its argument: it hands the byte back unchanged, so 5
// gives 5.
unsigned char Qv_NetReserved1(unsigned char value)
{
	return value;
}

int Qv_NetReserved2(int32_t)
{
	return 0;
}

int Qv_NetReserved3(void)
{
	return 0;
}

int Qv_NetReserved4(int32_t, int32_t, int32_t)
{
	return 0;
}

int Qv_NetReserved5(void)
{
	return 0;
}

int Qv_GpioReserved1(int32_t)
{
	return 0;
}

int Qv_GpioReserved2(int32_t)
{
	return 0;
}

int Qv_GpioReserved3(int32_t)
{
	return 0;
}

int Qv_GpioReserved4(int32_t)
{
	return 0;
}

int Qv_GpioReserved5(unsigned char)
{
	return 0;
}

int Qv_GpioReserved6(unsigned char)
{
	return 0;
}

int Qv_WifiReserved1(void)
{
	return 0;
}

int Qv_KeyReserved1(void)
{
	return 0;
}

int Qv_MotionReserved1(int32_t)
{
	return 0;
}

} // extern "C"
