// The expression language of the evaluator: a formula typed by the user ("sin(2*pi*f*t)", "wave2(n)*0.5") is
// read into tokens, converted into postfix order and evaluated by a small stack machine for every frame and
// channel. The engine knows sounds only through ExpressionWave; the evaluator run supplies the concrete waves.
//
// Every Expression keeps its own working state (variables, value stack, result code, random generator), so two
// expressions never disturb each other and a math error elsewhere in the program never stops a run: math errors
// are read from the floating-point status flags around the library calls of the run itself.
//
// A number the formula names and every value one of its actions gives must be finite: anything else stops the run
// with the overflow error, as an overflow inside a library function does, so a sound never receives an infinity or
// a NaN that the formula made. Values from outside (the variables, the samples a wave reference reads) are taken as
// they are.
//
// The machine works a block of frames at a time: each token acts on the whole block, on vectors as wide as the
// processor has, and the status flags are read once per token and block. A block in which anything fails (a flag,
// a division by zero, a value from outside that is not finite, a read of a frame the block itself has just
// computed) is evaluated again frame by frame, so a run writes the same samples and stops with the same code at
// the same frame as one evaluated a frame at a time.
//
// Threads: one Expression is used by one thread at a time (the dialog compiles it on the main thread; a preview
// evaluates it on the thread that pulls the preview chain).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <vector>

// Frame access to one sound an expression may read or write.
class ExpressionWave {
public:
    virtual ~ExpressionWave() = default;
    // The sample at a frame counted from the start of the range; frames outside the range read 0. During a run a
    // source reads the same value for a frame every time; the target reads back what the run has written, and a
    // write to one channel never changes what another channel reads.
    virtual double Read(int64_t frame, int channel) = 0;
    // Stores a result; false when the frame cannot be written.
    virtual bool Write(int64_t frame, int channel, double value) = 0;
    // Stores the results of `frames` frames from `frame` on, every channel of a frame in turn, in the order single
    // writes would take; answers how many values were stored before the first refusal.
    virtual int64_t WriteFrames(int64_t frame, int frames, const double* values);

    int channels = 1;  // channels the expression is evaluated for
    int64_t start = 0; // the covered range in its sound: end - start frames
    int64_t end = 0;
};

// Result codes of compiling and running; ExpressionResultText gives their messages.
enum ExpressionResult : int {
    ExprDone = 0,
    ExprSyntax = 1,
    ExprMissingOperand = 2,
    ExprMissingOperator = 3,
    ExprMissingOpen = 4,
    ExprMissingClose = 5,
    ExprFunctionNeedsOpen = 6,
    ExprDivisionByZero = 7,
    ExprCalculation = 8,
    ExprStack = 9,
    ExprOverflow = 10,
    ExprUnderflow = 11, // kept for the message table: an underflow gives the flushed result, never this code
    ExprTargetRange = 12,
    ExprNoWave = 13,
    ExprCancelled = 14,
    ExprNoMemory = 15,
    ExprNoSound = 16,
};
constexpr int kExpressionResultCount = 17;

// The message of a result code; codes outside the table read as the last entry.
const char* ExpressionResultText(int code) noexcept;

// Token kinds.
enum ExpressionKind : int {
    KindBinary = 0,
    KindNumber = 1,
    KindConstant = 2,
    KindFunction = 3,
    KindIncremented = 4,
    KindOpen = 5,
    KindClose = 6,
    KindMinus = 7,
    KindWave = 8,
    KindEnd = 9,
};

// One token of the postfix list: the table entry it came from (its action), its kind and precedence, and its
// value (the number, or the wave number of a wave reference).
struct ExpressionToken {
    double value = 0;
    ExpressionWave* wave = nullptr;             // a wave reference's sound, bound when a run begins
    double (*unary)(double) = nullptr;          // the library function of a function token that calls one
    double (*binary)(double, double) = nullptr; // the library function of "^" and "%"
    int entry = 0;                              // index into the token table
    int kind = KindEnd;
    int precedence = 0;
};

// The user constants kept between uses of the evaluator within one run of the program (main thread).
struct ExpressionConstants {
    double x = 0;
    double y = 0;
    double f = 500;
};
ExpressionConstants& KeptExpressionConstants();

class Expression {
public:
    // Frames the machine evaluates together.
    static constexpr int kBlockFrames = 1024;

    Expression() = default;
    Expression(const Expression&) = delete;
    Expression& operator=(const Expression&) = delete;

    // The variables. The caller sets T, x, y and f and the start values of n and t (SetStart) before a run
    // begins; N is set by the run. Every run, a restarted one too, begins with n and t at their start values.
    double n = 0, t = 0, N = 0, T = 0, x = 0, y = 0, f = 500;
    void SetStart(double n0, double t0) noexcept
    {
        n = startN = n0;
        t = startT = t0;
    }

    int Result() const noexcept { return result; }
    // Byte offset into the text where the last compile stopped.
    int ErrorOffset() const noexcept { return errorOffset; }
    int TokenCount() const noexcept { return tokenCount; }
    bool Running() const noexcept { return running; }
    int64_t Frame() const noexcept { return frame; }
    ExpressionWave* Target() const noexcept { return target; }
    const std::vector<ExpressionToken>& Postfix() const noexcept { return postfix; }

    // Frames evaluated together from the next run on; 1 evaluates frame by frame, the way the block machine is
    // held to.
    void SetBlockFrames(int frames) noexcept { blockFrames = frames < 1 ? 1 : frames; }
    // Replaces the seed the running run drew: two runs from one seed draw the same random numbers.
    void SetRandomSeed(uint32_t value) noexcept { seed = value; }
    // Whether the block's plain arithmetic may use the widest vectors the processor has (the default) or stays on
    // the narrow ones every x86-64 processor has; both give the same values, and tests hold them to it.
    void SetWideVectors(bool allowed) noexcept { wideVectors = allowed; }

    friend int CompileExpression(Expression& e, std::string_view text);
    friend int BeginExpressionRun(Expression& e, ExpressionWave* target, ExpressionWave* const* sources, int count);
    friend int RunExpression(Expression& e, unsigned frames);
    friend void EndExpressionRun(Expression& e);

private:
    // One value of the block machine's stack: a value per frame, or (values null) one value every frame shares.
    struct Lane {
        const double* values;
        double value;
    };
    // The block machine's lanes start on a cache line, so a vector load never straddles two.
    template <class T> struct LineAllocator {
        using value_type = T;
        static constexpr std::align_val_t kLine{64};
        LineAllocator() = default;
        template <class U> LineAllocator(const LineAllocator<U>&) noexcept {}
        T* allocate(size_t count) { return static_cast<T*>(::operator new(count * sizeof(T), kLine)); }
        void deallocate(T* p, size_t) noexcept { ::operator delete(p, kLine); }
        template <class U> bool operator==(const LineAllocator<U>&) const noexcept { return true; }
    };
    using LaneBuffer = std::vector<double, LineAllocator<double>>;

    void PlanBlocks();
    void RunFrames(int64_t count);
    bool RunBlock(int count);
    bool EvaluateBlock(int channel, int count);
    int EvaluateChannel(int channel);
    int Apply(const ExpressionToken& token, double& v, int channel);
    double Random(double x) noexcept;

    std::vector<ExpressionToken> postfix;
    std::vector<double> stack;
    // The block machine of the running run: frames per block (0: frame by frame) and the doubles a lane takes for
    // them (whole vectors), its value stack, the n and t of each frame, the frame numbers 0, 1, 2, ... they are
    // counted from, the results of each frame and channel and where the block's are, the random numbers each walk
    // draws.
    int blockFrames = kBlockFrames;
    int block = 0;
    int laneStride = 0;
    int blockChannels = 0;
    int drawsPerWalk = 0;
    bool perChannel = false; // a wave or rand token: each channel walks the list on its own
    bool sequential = false; // the formula reads frames of the target it has just written: frame by frame
    bool wideVectors = true;
    std::vector<Lane> lanes;
    LaneBuffer laneValues;
    LaneBuffer counters;
    LaneBuffer offsets;
    std::vector<double> results;
    const double* written = nullptr;
    std::vector<uint16_t> draws;
    double startN = 0, startT = 0;
    int64_t frame = 0;
    ExpressionWave* target = nullptr;
    int tokenCount = 0;
    int errorOffset = 0;
    int result = 0;
    uint32_t seed = 1;
    bool running = false;
};

// Converts the text into the postfix list (replacing any earlier one); the error offset is kept in the
// Expression. A failed compile leaves no list.
int CompileExpression(Expression& e, std::string_view text);
// Binds the wave references (wave0 or "wave" reads the target, wave k the k-th source) and starts a run from
// frame 0 with n and t at their start values. 16 when a run is going or there is no target; the compile's
// failure when the last compile failed; 13 for a wave number without a sound.
int BeginExpressionRun(Expression& e, ExpressionWave* target, ExpressionWave* const* sources, int count);
inline int BeginExpressionRun(Expression& e, ExpressionWave* target, const std::vector<ExpressionWave*>& sources)
{
    return BeginExpressionRun(e, target, sources.data(), static_cast<int>(sources.size()));
}
// Evaluates up to that many further frames (every channel of the target), writing each value into the target;
// stops at the first non-zero result, which it answers. 16 when no run is going.
int RunExpression(Expression& e, unsigned frames);
// Ends a run; nothing when none is going.
void EndExpressionRun(Expression& e);
