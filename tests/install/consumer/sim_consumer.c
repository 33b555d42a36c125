/* A C program on the installed SDK and its simulated camera (ZERCAM_SIM=1). With no word it
 * attaches the simulator (twice: each library of a program may) and starts and stops the media
 * system; "unattached" starts it without attaching; "write ADDR VALUE" and "read ADDR" reach the
 * simulated physical memory through the register calls, the read printing what it found. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vov_system.h"
#include "zercam_sim.h"

static int start_and_stop(void)
{
	if (VOV_System_Init() != 0) {
		fprintf(stderr, "VOV_System_Init returned an error\n");
		return 1;
	}
	VOV_System_Exit();
	puts("media system started and stopped");
	return 0;
}

int main(int argc, char **argv)
{
	if (argc == 2 && strcmp(argv[1], "unattached") == 0)
		return start_and_stop();
	if (zercam_sim_attach() != 0 || zercam_sim_attach() != 0) {
		fprintf(stderr, "zercam_sim_attach failed\n");
		return 1;
	}
	if (argc == 1)
		return start_and_stop();
	uint32_t addr = (uint32_t)strtoul(argv[2], NULL, 0);
	if (argc == 4 && strcmp(argv[1], "write") == 0) {
		VOV_System_WriteReg32(addr, (uint32_t)strtoul(argv[3], NULL, 0));
		printf("0x%08x\n", VOV_System_ReadReg32(addr));
		return 0;
	}
	if (argc == 3 && strcmp(argv[1], "read") == 0) {
		printf("0x%08x\n", VOV_System_ReadReg32(addr));
		return 0;
	}
	fprintf(stderr, "usage: sim_consumer [unattached | write ADDR VALUE | read ADDR]\n");
	return 2;
}
