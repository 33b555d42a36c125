// The check of an iterative algorithm's termination criteria: the caller's criteria completed
// with the defaults, with an iteration count of at least 1 and a non-negative epsilon.
#include <cstdio>

#include "vez/mat_c.h"

extern "C" VezTermCriteria vezCheckTermCriteria(VezTermCriteria criteria, double default_eps,
                                                int default_max_iters)
{
	VezTermCriteria result;
	result.type = VEZ_TERMCRIT_ITER | VEZ_TERMCRIT_EPS;
	result.max_iter = default_max_iters;
	result.epsilon = (float)default_eps;
	if ((criteria.type & ~(VEZ_TERMCRIT_ITER | VEZ_TERMCRIT_EPS)) != 0)
		std::printf("Unknown type of term criteria");
	if (criteria.type & VEZ_TERMCRIT_ITER) {
		if (criteria.max_iter <= 0)
			std::printf(
			        "Iterations flag is set and maximum number of iterations is <= 0");
		result.max_iter = criteria.max_iter;
	}
	if (criteria.type & VEZ_TERMCRIT_EPS) {
		if (criteria.epsilon < 0)
			std::printf("Accuracy flag is set and epsilon is < 0");
		result.epsilon = criteria.epsilon;
	}
	if ((criteria.type & (VEZ_TERMCRIT_ITER | VEZ_TERMCRIT_EPS)) == 0)
		std::printf("Neither accuracy nor maximum iterations number flags are set in "
		            "criteria type");
	result.max_iter = result.max_iter > 1 ? result.max_iter : 1;
	result.epsilon = result.epsilon > 0 ? (float)result.epsilon : 0.0;
	return result;
}
