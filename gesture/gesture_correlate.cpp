// Cross-correlation of a channel pair: by how many grid entries one channel's
// course leads the other's. Every shift within +-132 entries is scored by the
// mean product of the overlapping entries scaled by the nominal window
// length; the best score and its shift are kept.
//
// Sums, products and the final scaling wrap modulo 2^32 (large excesses do
// overflow 32 bits); they are computed in unsigned arithmetic, where the wrap
// is defined, and only then read as signed.
#include "gesture/gesture_detector.h"

enum : int32_t {
    // Sweep 2 never reaches back more than 791 entries.
    sweep2_cap = history_ring_size - correlation_max_shift,
    // The longest window, c = 28, is 990 entries; positions go back at most that far.
    correlation_view_size = history_grid * movement_max_samples + 2 * history_grid + 1,
};

// A channel seen back in time: view[n] is the ring entry at position w - n
// (modulo the ring size). Entry 0 is the slot the next push writes, i.e. the
// oldest entry; entry 1 is the newest. Unrolling the ring once turns every
// lag into a plain contiguous dot product.
static void correlation_unroll(const int32_t *ring, int32_t w, int32_t count, uint32_t *view)
{
    int32_t position = w;
    for (int32_t n = 0; n < count; n++) {
        view[n] = (uint32_t)ring[position];
        position = position == 0 ? history_ring_size - 1 : position - 1;
    }
}

// The nonzero part of a view, [first, last]; empty (first > last) when all
// entries are zero. Quiet samples enter the rings as zeros, so a movement
// usually fills only part of the window.
struct correlation_span {
    int32_t first;
    int32_t last;
};

static correlation_span correlation_nonzero(const uint32_t *view, int32_t count)
{
    correlation_span span = {0, count - 1};
    while (span.first < count && view[span.first] == 0)
        span.first++;
    while (span.last >= span.first && view[span.last] == 0)
        span.last--;
    return span;
}

// Sum of a[n] * b[shift + n] for n < count, modulo 2^32. Products outside the
// nonzero spans are zero and are skipped. Unsigned wrap-around is
// associative, so the compiler may reorder and vectorise freely.
static uint32_t correlation_dot(const uint32_t *a, correlation_span sa, const uint32_t *b,
                                correlation_span sb, int32_t shift, int32_t count)
{
    int32_t begin = sa.first > sb.first - shift ? sa.first : sb.first - shift;
    int32_t end = count - 1;
    if (end > sa.last)
        end = sa.last;
    if (end > sb.last - shift)
        end = sb.last - shift;
    if (begin < 0)
        begin = 0;
    uint32_t sum = 0;
    const uint32_t *bs = b + shift;
    for (int32_t n = begin; n <= end; n++)
        sum += a[n] * bs[n];
    return sum;
}

// The score of one lag: L times the mean product, the quotient taken first
// on the signed reading of the wrapped sum.
static int32_t correlation_score(uint32_t sum, int32_t count, int32_t length)
{
    if (count <= 0)
        return 0;
    int32_t mean = (int32_t)sum / count;
    return (int32_t)((uint32_t)length * (uint32_t)mean);
}

static int32_t correlation_count(int32_t length, int32_t shift, int32_t cap)
{
    int32_t count = length - shift + 1;
    if (count < 0)
        return 0;
    return count < cap ? count : cap;
}

static void correlation_offer(int32_t *peak, int32_t *best_lag, int32_t score, int32_t lag)
{
    // Strictly greater: among equal scores the first, smallest lag stays.
    if (score > *peak) {
        *peak = score;
        *best_lag = lag;
    }
}

void correlate_pair(gesture_context *context, int32_t pair)
{
    int32_t c = context->movement_counter;
    if (pair < 0 || pair > 1 || c < 1 || c > movement_max_samples)
        return;
    int32_t length = history_grid * c + 2 * history_grid;
    int32_t w = context->ring_write_index % history_ring_size;
    if (w < 0)
        w += history_ring_size;

    uint32_t a[correlation_view_size];
    uint32_t b[correlation_view_size];
    correlation_unroll(context->history_ring[2 * pair], w, length + 1, a);
    correlation_unroll(context->history_ring[2 * pair + 1], w, length + 1, b);

    correlation_span sa = correlation_nonzero(a, length + 1);
    correlation_span sb = correlation_nonzero(b, length + 1);

    int32_t *peak = &context->peak_correlation[pair];
    int32_t *best_lag = &context->best_lag[pair];
    *peak = -1;
    // Sweep 1: B taken s entries earlier than A, s = 132 down to 1.
    for (int32_t k = 0; k < correlation_max_shift; k++) {
        int32_t s = correlation_max_shift - k;
        int32_t count = correlation_count(length, s, history_ring_size - k);
        uint32_t sum = correlation_dot(a, sa, b, sb, s, count);
        correlation_offer(peak, best_lag, correlation_score(sum, count, length), k);
    }
    // Sweep 2: A taken s entries earlier than B, s = 0 up to 132.
    for (int32_t s = 0; s <= correlation_max_shift; s++) {
        int32_t count = correlation_count(length, s, sweep2_cap - s);
        uint32_t sum = correlation_dot(b, sb, a, sa, s, count);
        correlation_offer(peak, best_lag, correlation_score(sum, count, length),
                          correlation_no_delay + s);
    }
}
