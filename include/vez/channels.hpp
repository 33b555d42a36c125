// Moving channels between arrays: split one multi-channel array into single-channel arrays, merge
// several into one, mix any channel of any source into any channel of any destination (or zeros),
// and take out or put in one channel.
#pragma once

#include <cstddef>
#include <vector>

#include "vez/array_proxy.hpp"

namespace vez {

// fromTo holds npairs pairs {source channel, destination channel}, each counted across the list
// of arrays; a negative source channel writes zeros. The destinations must exist with their final
// sizes and types.
void mixChannels(const Mat *src, size_t nsrcs, Mat *dst, size_t ndsts, const int *fromTo,
                 size_t npairs);
void mixChannels(const std::vector<Mat> &src, std::vector<Mat> &dst, const int *fromTo,
                 size_t npairs);
void mixChannels(InputArrayOfArrays src, InputArrayOfArrays dst, const std::vector<int> &fromTo);

void extractChannel(InputArray src, OutputArray dst, int coi);
void insertChannel(InputArray src, InputOutputArray dst, int coi);

// mv points to at least src.channels() matrices.
void split(const Mat &src, Mat *mv);
void split(InputArray src, OutputArrayOfArrays mv);
void split(const Mat &src, std::vector<Mat> &mv);

void merge(const Mat *mv, size_t n, OutputArray dst);
void merge(InputArrayOfArrays mv, OutputArray dst);
void merge(const std::vector<Mat> &mv, OutputArray dst);

} // namespace vez
