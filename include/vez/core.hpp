// The image library core: everything a user of vez::Mat and the image functions includes.
#pragma once

#include "vez/alloc.hpp"
#include "vez/array_proxy.hpp"
#include "vez/channels.hpp"
#include "vez/convert.hpp"
#include "vez/copy.hpp"
#include "vez/inline_buffer.hpp"
#include "vez/nary_mat_iterator.hpp"
#include "vez/ptr.hpp"
#include "vez/shuffle_pattern.hpp"
#include "vez/simd_switch.hpp"
#include "vez/types.hpp"
#include "vez/types_c.h"
#include "vez/vez_mat.hpp"
