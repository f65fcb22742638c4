#pragma once

#include <cstdint>

/** What a convolution has done so far, counted where it is done: the transforms and spectrum
    products and what they cost, the input spectra copied from a leader instead of transformed,
    and, for a whole room, the mixes made live and the wake-ups posted. The cost is the engines'
    own measure of work: a product of N-point spectra costs N, a transform of N points N log2 N.

    A plain value: whoever processes counts (no atomics, nothing shared); a caller that wants one
    call's work takes the difference of the counts before and after it.
*/
struct ConvolutionWork
{
    uint64_t transforms = 0;        // forward and inverse FFTs
    uint64_t products = 0;          // spectrum products of one input block with one segment
    uint64_t cost = 0;              // both together, in the engines' measure
    uint64_t spectrumCopies = 0;    // input spectra taken from a leader
    uint64_t mixesTakenUp = 0;      // engines whose new mix was made live
    uint64_t wakeUpsPosted = 0;     // wake-ups posted to the mixing thread

    void countTransform (uint64_t size) noexcept
    {
        ++transforms;
        for (auto points = size; points > 1; points >>= 1)
            cost += size;
    }

    void countProduct (uint64_t fftSize) noexcept       { ++products; cost += fftSize; }

    ConvolutionWork& operator+= (const ConvolutionWork& o) noexcept
    {
        transforms += o.transforms;
        products += o.products;
        cost += o.cost;
        spectrumCopies += o.spectrumCopies;
        mixesTakenUp += o.mixesTakenUp;
        wakeUpsPosted += o.wakeUpsPosted;
        return *this;
    }

    ConvolutionWork operator- (const ConvolutionWork& o) const noexcept
    {
        return { transforms - o.transforms, products - o.products, cost - o.cost, spectrumCopies - o.spectrumCopies,
                 mixesTakenUp - o.mixesTakenUp, wakeUpsPosted - o.wakeUpsPosted };
    }
};
