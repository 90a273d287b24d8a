#include "channel_fixed_window.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace brevane {
namespace {

using Bar = std::int64_t;

// A power of two above the most bars a fixed window holds (depth + 1, when FS is 0).
constexpr std::uint32_t kQueueSlots = 128;
static_assert(kQueueSlots > kDeepestFixedWindow + 1, "the queue holds the deepest fixed window");

// The queue of bars that can still be the window's kept value, oldest at the front; their values
// decrease strictly (by the twin's rule) from the front to the back. Counters run free and are
// taken modulo the slots.
template <Extreme Kind>
class WindowQueue {
public:
    // `value` at `bar`, the newest bar of the window; a NaN replaces nothing and never enters.
    void enter(Bar bar, float32 value) {
        if (value != value) {
            return;
        }
        while (back_ != front_ && !replaces(Kind, value, values_[(back_ - 1) % kQueueSlots])) {
            --back_;
        }
        bars_[back_ % kQueueSlots] = bar;
        values_[back_ % kQueueSlots] = value;
        ++back_;
    }

    // Bars before `oldest` leave the window.
    void leaveBefore(Bar oldest) {
        while (front_ != back_ && bars_[front_ % kQueueSlots] < oldest) {
            ++front_;
        }
    }

    // The value the walk ends with: the front's, when it replaces the start value.
    float32 kept(float32 startValue) const {
        if (front_ != back_) {
            const float32 front = values_[front_ % kQueueSlots];
            if (replaces(Kind, startValue, front)) {
                return front;
            }
        }
        return startValue;
    }

private:
    Bar bars_[kQueueSlots];
    float32 values_[kQueueSlots];
    std::uint32_t front_ = 0;
    std::uint32_t back_ = 0;
};

template <Extreme Kind>
void sweep(const float32 *values, Bar first, Bar last, Bar depth, float32 startValue, float32 *out) {
    WindowQueue<Kind> queue;
    const Bar newestOffset = first;  // offsets start at FS: the newest bar of bar i's window is i - FS
    for (Bar bar = first; bar <= last; ++bar) {
        const Bar newest = bar - newestOffset;
        if (newest >= 1) {  // bar 0 is never read
            queue.enter(newest, values[newest]);
        }
        queue.leaveBefore(std::max<Bar>(bar - depth, 1));
        out[bar] = queue.kept(startValue);
    }
}

}  // namespace

void sweepFixedWindow(const ChannelTwin &twin, const DataArrayRec &series, int32 depth, float32 *out) {
    const Bar first = series.firstValid;
    const Bar last = series.lastValid;
    if (first > depth) {
        // No offset is walked (FS > depth): every bar keeps the start value.
        if (first <= last) {
            std::fill(out + first, out + last + 1, twin.startValue);
        }
        return;
    }
    if (twin.extreme == Extreme::Highest) {
        sweep<Extreme::Highest>(series.values, first, last, depth, twin.startValue, out);
    } else {
        sweep<Extreme::Lowest>(series.values, first, last, depth, twin.startValue, out);
    }
}

}  // namespace brevane
