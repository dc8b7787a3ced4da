/*
 * Runs the model without a display and writes text to a stream, either its equations or a CSV
 * table of its motion. The simulation steps a virtual clock frame by frame, updates the model
 * after each step and formats the chosen frames through one reused row buffer. Both commands end
 * in the same flush and check, which turns a failed stream into exit status 1.
 */
#include "Headless.h"

#include "Diagnostics.h"
#include "RzModel.h"
#include "RzStartOffset.h"
#include "VirtualClock.h"

#include <charconv>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Buffered text may fail only when it is flushed, so the stream is tested after that.
int finished(std::ostream& out) {
    out.flush();
    if (out) return 0;
    diagnostics::report("cannot write the output");
    return 1;
}

// Appends one CSV field; the buffer is sized once for a whole row, so a row allocates nothing.
class Row {
public:
    explicit Row(int fields) : buffer(static_cast<std::size_t>(fields) * 32 + 1) {}

    void clear() { end = buffer.data(); }
    void add(long value) { put(std::to_chars(separate(), limit(), value).ptr); }
    void add(double value) {
        // Seventeen significant digits are enough to read back exactly the same double.
        put(std::to_chars(separate(), limit(), value, std::chars_format::general, 17).ptr);
    }
    void write(std::ostream& out) {
        *end++ = '\n';
        out.write(buffer.data(), end - buffer.data());
    }

private:
    // Every field but a row's first is preceded by a comma; an end still at the buffer's start
    // marks the first.
    char* separate() {
        if (end != buffer.data()) *end++ = ',';
        return end;
    }
    char* limit() { return buffer.data() + buffer.size() - 1; } // one byte kept for the newline
    void  put(char* next) { end = next; }

    std::vector<char> buffer; // 32 bytes a field: %.17g needs at most 24
    char*             end = buffer.data();
};

} // namespace

int printEquations(RzModelSettings& settings, std::ostream& out) {
    if (settings.rings > maxPrintedRings) {
        diagnostics::reportf("--print-equations prints at most %d rings (the text grows about 1.6 "
                             "times a ring); the settings in force have %d, choose fewer with "
                             "--rings",
                             maxPrintedRings, settings.rings);
        return 1;
    }
    const RzModel model(&settings);
    out << model;
    return finished(out);
}

int simulate(RzModelSettings& settings, long frames, long sampleEvery, std::ostream& out,
             std::optional<std::uint32_t> seed) {
    VirtualClock clock;
    RzModel      model(&settings);
    // The offset goes in before the first update, so frame 0 already shows it.
    if (seed) offsetStartAngles(model, *seed);
    const int n = model.getRingCount();

    std::string header = "frame,model_time,elapsed_time";
    for (int i = 0; i < n; ++i)
        header += ",theta_" + std::to_string(i);
    for (int i = 0; i < n; ++i)
        header += ",omega_" + std::to_string(i);
    out << header << '\n';

    Row row(3 + 2 * n);
    for (long f = 0; f < frames; ++f) {
        clock.setFrame(f);
        model.update();
        // With 10 frames and sampleEvery 4, rows appear for 0, 4, 8 and 9. Testing for above 0
        // first avoids a division by zero, and skipped frames have still advanced the model.
        if (!((sampleEvery > 0 && f % sampleEvery == 0) || f == frames - 1)) continue;
        row.clear();
        row.add(f);
        row.add(model.getModelTime());
        row.add(model.getElapsedTime());
        for (int i = 0; i < n; ++i)
            row.add(model.getAngle(i));
        for (int i = 0; i < n; ++i)
            row.add(model.getContext().getVariableValue(i));
        row.write(out);
        if (!out) break; // a closed or full output will not recover
    }
    return finished(out);
}
