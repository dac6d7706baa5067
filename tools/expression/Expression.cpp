#include "tools/expression/Expression.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <ctime>
#include <new>

namespace {

struct TableEntry {
    const char* text;
    int kind;
    int precedence;
};

// Looked up in this order; "(-)" and "(x)" cannot be typed: they stand for the negation and for numbers.
constexpr TableEntry kTable[] = {
    {"(", KindOpen, 0},        {")", KindClose, 1},       {">", KindBinary, 2},       {"<", KindBinary, 2},
    {"+", KindBinary, 3},      {"-", KindMinus, 3},       {"/", KindBinary, 4},       {"*", KindBinary, 4},
    {"%", KindBinary, 4},      {"^", KindBinary, 5},      {"(-)", KindBinary, 6},     {"n", KindIncremented, 9},
    {"t", KindIncremented, 9}, {"(x)", KindNumber, 9},    {"f", KindConstant, 9},     {"x", KindConstant, 9},
    {"y", KindConstant, 9},    {"N", KindConstant, 9},    {"T", KindConstant, 9},     {"pi", KindConstant, 9},
    {"cos", KindFunction, 7},  {"sin", KindFunction, 7},  {"tan", KindFunction, 7},   {"acos", KindFunction, 7},
    {"asin", KindFunction, 7}, {"atan", KindFunction, 7}, {"cosh", KindFunction, 7},  {"sinh", KindFunction, 7},
    {"tanh", KindFunction, 7}, {"sqrt", KindFunction, 7}, {"abs", KindFunction, 7},   {"sgn", KindFunction, 7},
    {"log", KindFunction, 7},  {"ln", KindFunction, 7},   {"exp", KindFunction, 7},   {"step", KindFunction, 7},
    {"int", KindFunction, 7},  {"rand", KindFunction, 7}, {"limit", KindFunction, 7}, {"wave", KindWave, 7},
    {"", KindEnd, 0},
};
constexpr int kTableSize = static_cast<int>(std::size(kTable));

// The entries the stack machine acts on by number.
enum : int {
    OpOpen = 0,
    OpClose = 1,
    OpGreater = 2,
    OpLess = 3,
    OpAdd = 4,
    OpSubtract = 5,
    OpDivide = 6,
    OpMultiply = 7,
    OpModulus = 8,
    OpPower = 9,
    OpNegate = 10,
    OpN = 11,
    OpT = 12,
    OpNumber = 13,
    OpF = 14,
    OpX = 15,
    OpY = 16,
    OpCapitalN = 17,
    OpCapitalT = 18,
    OpPi = 19,
    OpCos = 20,
    OpSin,
    OpTan,
    OpAcos,
    OpAsin,
    OpAtan,
    OpCosh,
    OpSinh,
    OpTanh,
    OpSqrt,
    OpAbs,
    OpSgn,
    OpLog,
    OpLn,
    OpExp,
    OpStep,
    OpInt,
    OpRand,
    OpLimit,
    OpWave = 39,
    OpEnd = 40,
};
static_assert(kTableSize == 41 && OpSqrt == 29 && OpLimit == 38 && OpWave == 39);

// The constant as the evaluator has always known it, a little short of the double nearest to pi.
constexpr double kPi = 3.14159265358978;
constexpr size_t kMaxName = 7;

constexpr const char* kResultTexts[kExpressionResultCount] = {
    "已完成。",
    "语法错误。",
    "缺少操作数。",
    "缺少操作符。",
    "缺少“(”。",
    "缺少“)”。",
    "函数需要有“(”。",
    "除数为零。",
    "常规计算错误。",
    "内部堆栈错误！",
    "溢出错误。",
    "下溢错误。",
    "目标区域错误。",
    "应用于“wave#”的数值不存在。",
    "已被用户取消。",
    "内存不足。",
    "无法访问或准备声音。",
};

// ASCII only: bytes from 0x80 up (parts of UTF-8 characters) are never letters, digits or blanks.
bool IsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The library functions of the language, called through the token so that every call stays a real call between
// the reads of the status flags.
double Cos(double v)
{
    return std::cos(v);
}
double Sin(double v)
{
    return std::sin(v);
}
double Tan(double v)
{
    return std::tan(v);
}
double Acos(double v)
{
    return std::acos(v);
}
double Asin(double v)
{
    return std::asin(v);
}
double Atan(double v)
{
    return std::atan(v);
}
double Cosh(double v)
{
    return std::cosh(v);
}
double Sinh(double v)
{
    return std::sinh(v);
}
double Tanh(double v)
{
    return std::tanh(v);
}
double Sqrt(double v)
{
    return std::sqrt(v);
}
double Log10(double v)
{
    return std::log10(v);
}
double Ln(double v)
{
    return std::log(v);
}
double Exp(double v)
{
    return std::exp(v);
}
double Pow(double a, double b)
{
    return std::pow(a, b);
}
double Fmod(double a, double b)
{
    return std::fmod(a, b);
}

using Unary = double (*)(double);
using Binary = double (*)(double, double);

Unary LibraryFunction(int entry)
{
    switch (entry) {
    case OpCos:
        return Cos;
    case OpSin:
        return Sin;
    case OpTan:
        return Tan;
    case OpAcos:
        return Acos;
    case OpAsin:
        return Asin;
    case OpAtan:
        return Atan;
    case OpCosh:
        return Cosh;
    case OpSinh:
        return Sinh;
    case OpTanh:
        return Tanh;
    case OpSqrt:
        return Sqrt;
    case OpLog:
        return Log10;
    case OpLn:
        return Ln;
    case OpExp:
        return Exp;
    default:
        return nullptr;
    }
}

// Domain and pole errors are calculation errors, overflow is its own error; an underflow is no error at all: a
// decay that reaches the smallest numbers simply becomes 0. Flags raised by anything before the call (the
// arithmetic of this run, or any other code on this thread) are cleared first, so only the call itself counts.
constexpr int kWatchedFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

int MathResult(int raised) noexcept
{
    if (raised & (FE_INVALID | FE_DIVBYZERO))
        return ExprCalculation;
    return raised ? ExprOverflow : ExprDone;
}

int CallUnary(Unary fn, double& v) noexcept
{
    if (std::fetestexcept(kWatchedFlags))
        std::feclearexcept(kWatchedFlags);
    const double r = fn(v);
    const int result = MathResult(std::fetestexcept(kWatchedFlags));
    v = result ? 0.0 : r;
    return result;
}

int CallBinary(Binary fn, double& a, double b) noexcept
{
    if (std::fetestexcept(kWatchedFlags))
        std::feclearexcept(kWatchedFlags);
    const double r = fn(a, b);
    const int result = MathResult(std::fetestexcept(kWatchedFlags));
    a = result ? 0.0 : r;
    return result;
}

// The actions that need more than one operator, shared by the frame and the block machine so both compute alike.
double Greater(double a, double b)
{
    return a > b ? 1.0 : 0.0;
}
double Less(double a, double b)
{
    return a >= b ? 0.0 : 1.0; // also 1 when either is not a number
}
double Sign(double v)
{
    return v < 0 || std::isnan(v) ? -1.0 : v > 0 ? 1.0 : v;
}
double Step(double v)
{
    return v >= 0 ? 1.0 : 0.0;
}
double Limit(double v)
{
    return v > 1 ? 1.0 : v < -1 || std::isnan(v) ? -1.0 : v;
}

// The program's own generator: 15 bits, so that x * r / 32767 stays within 0..x.
uint16_t NextDraw(uint32_t& seed) noexcept
{
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint16_t>((seed >> 16) & 0x7FFF);
}
double Drawn(double v, int r)
{
    return v * r / 32767.0;
}

// The frame a wave reference reads: rounded to the nearest frame, halves upwards; false for a value that is no
// number or lies beyond any sound (it reads silence).
bool WaveFrame(double v, int64_t& frame)
{
    const double frameNumber = std::floor(v + 0.5);
    if (!(frameNumber >= -9.0e18 && frameNumber <= 9.0e18))
        return false;
    frame = static_cast<int64_t>(frameNumber);
    return true;
}

void SetEntry(ExpressionToken& token, int entry)
{
    token.entry = entry;
    token.kind = kTable[entry].kind;
    token.precedence = kTable[entry].precedence;
}

// The first table entry with exactly this text (case-sensitive), or -1.
int FindExpressionToken(std::string_view name)
{
    for (int i = 0; i < OpEnd; ++i)
        if (name == kTable[i].text)
            return i;
    return -1;
}

// "wave" followed by one to five digits of a value other than 0: that value; else 0.
int ParseWaveNumber(std::string_view name)
{
    if (name.size() < 5 || name.size() > 9 || name.substr(0, 4) != "wave")
        return 0;
    int number = 0;
    for (char c : name.substr(4)) {
        if (!IsDigit(c))
            return 0;
        number = number * 10 + (c - '0');
    }
    return number;
}

// A number in the C locale whatever the user's locale: a mantissa with optional fraction and exponent, never
// hexadecimal. A lone "." reads as 0 and does not move, so the next token fails.
size_t ReadNumber(std::string_view text, size_t pos, ExpressionToken& token)
{
    const char* first = text.data() + pos;
    const char* last = text.data() + text.size();
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    SetEntry(token, OpNumber);
    if (error == std::errc::invalid_argument) {
        token.value = 0;
        return pos;
    }
    if (error == std::errc::result_out_of_range) {
        // As the C library reads it: too large is infinite, too small is 0.
        bool negativeExponent = false;
        for (const char* p = first; p + 1 < end; ++p)
            if ((*p == 'e' || *p == 'E') && p[1] == '-')
                negativeExponent = true;
        value = negativeExponent ? 0.0 : HUGE_VAL;
    }
    token.value = value;
    return static_cast<size_t>(end - text.data());
}

size_t ReadName(std::string_view text, size_t pos, ExpressionToken& token)
{
    size_t end = pos;
    while (end < text.size() && end - pos < kMaxName && (IsLetter(text[end]) || IsDigit(text[end])))
        ++end;
    const std::string_view name = text.substr(pos, end - pos);
    const int entry = FindExpressionToken(name);
    if (entry >= 0) {
        SetEntry(token, entry);
        return end;
    }
    if (const int wave = ParseWaveNumber(name)) {
        SetEntry(token, OpWave);
        token.value = wave;
        return end;
    }
    SetEntry(token, OpEnd);
    return pos;
}

// One token at pos (white space already skipped); the position after it. End and unknown tokens do not move.
size_t ReadExpressionToken(std::string_view text, size_t pos, ExpressionToken& token)
{
    token = ExpressionToken{};
    if (pos >= text.size() || IsSpace(text[pos])) {
        SetEntry(token, OpEnd);
        return pos;
    }
    const char c = text[pos];
    for (int i = OpOpen; i <= OpPower; ++i)
        if (c == kTable[i].text[0]) {
            SetEntry(token, i);
            return pos + 1;
        }
    if (IsDigit(c) || c == '.')
        return ReadNumber(text, pos, token);
    if (IsLetter(c))
        return ReadName(text, pos, token);
    SetEntry(token, OpEnd);
    return pos;
}

bool EndsOperand(int kind)
{
    return kind == KindNumber || kind == KindConstant || kind == KindIncremented || kind == KindClose;
}

// The checks of a token against the kind of the one before it (the negation takes its shape here).
int CheckToken(ExpressionToken& token, int previous)
{
    if ((previous == KindFunction || previous == KindWave) && token.kind != KindOpen)
        return ExprFunctionNeedsOpen;
    if (token.kind == KindMinus) {
        if (previous == KindOpen || previous == KindBinary) {
            token.entry = OpNegate;
            token.precedence = kTable[OpNegate].precedence;
            return ExprDone;
        }
        if (previous == KindMinus)
            return ExprSyntax;
        token.kind = KindBinary;
        token.precedence = kTable[OpSubtract].precedence;
    }
    switch (token.kind) {
    case KindBinary:
        return EndsOperand(previous) ? ExprDone : ExprMissingOperand;
    case KindClose:
        if (EndsOperand(previous))
            return ExprDone;
        return previous == KindOpen ? ExprSyntax : ExprMissingOperand;
    case KindEnd:
        return ExprSyntax;
    default:
        return EndsOperand(previous) ? ExprMissingOperator : ExprDone;
    }
}

// The shunting-yard pass: every token, operands included, goes through the operator stack. Both stacks hold at
// most one entry per token, so their size is bounded by the text's length.
int ConvertToPostfix(std::string_view text, std::vector<ExpressionToken>& out, int& count, size_t& errorPos)
{
    std::vector<ExpressionToken> operators;
    ExpressionToken open;
    SetEntry(open, OpOpen);
    operators.push_back(open);
    int previous = KindOpen;
    size_t pos = 0;
    bool closed = false;
    for (;;) {
        while (pos < text.size() && IsSpace(text[pos]))
            ++pos;
        errorPos = pos;
        ExpressionToken token;
        pos = ReadExpressionToken(text, pos, token);
        if (token.kind == KindEnd && pos >= text.size()) {
            // The text reads as if it were enclosed in brackets.
            if (closed)
                break;
            closed = true;
            SetEntry(token, OpClose);
            errorPos = text.size();
        }
        if (const int result = CheckToken(token, previous))
            return result;
        ++count;
        previous = token.kind;
        if (token.kind != KindOpen)
            while (!operators.empty() && operators.back().precedence >= token.precedence) {
                out.push_back(operators.back());
                operators.pop_back();
            }
        if (token.kind == KindClose) {
            if (operators.empty() || operators.back().kind != KindOpen)
                return ExprMissingOpen;
            operators.pop_back();
        } else {
            operators.push_back(token);
        }
    }
    if (!operators.empty()) {
        errorPos = text.size();
        return ExprMissingClose;
    }
    return ExprDone;
}

// ---------------------------------------------------------------------------------------------- block helpers
// A lane holds a value per frame of the block or one value every frame shares: the numbers and constants of a
// formula are worked out once per block, exactly as each frame would work them out. A lane's frames are padded to
// whole vectors with copies of its last frame: the plain arithmetic then runs on whole vectors only, and a padded
// frame raises no flag and holds no zero divisor that the last frame does not.

// The doubles the buffers of one run's block machine may take.
constexpr size_t kBlockBudget = size_t{1} << 18;
// Doubles in the widest vector the block loops use: lanes hold a multiple of it.
constexpr int kLaneQuantum = 4;

int PaddedFrames(int count)
{
    return (count + kLaneQuantum - 1) / kLaneQuantum * kLaneQuantum;
}

// Fills a lane's padding after its count frames with copies of the last one.
void PadLane(double* values, int count)
{
    std::fill(values + count, values + PaddedFrames(count), values[count - 1]);
}

// How a token changes the depth of the value stack: what it needs there and what it leaves.
struct StackEffect {
    int needs;
    int change;
};
bool EffectOf(const ExpressionToken& token, StackEffect& effect)
{
    switch (token.entry) {
    case OpNumber:
    case OpN:
    case OpT:
    case OpF:
    case OpX:
    case OpY:
    case OpCapitalN:
    case OpCapitalT:
    case OpPi:
        effect = {0, 1};
        return true;
    case OpGreater:
    case OpLess:
    case OpAdd:
    case OpSubtract:
    case OpDivide:
    case OpMultiply:
    case OpModulus:
    case OpPower:
        effect = {2, -1};
        return true;
    case OpNegate:
    case OpAbs:
    case OpSgn:
    case OpStep:
    case OpInt:
    case OpRand:
    case OpLimit:
    case OpWave:
        effect = {1, 0};
        return true;
    default:
        effect = {1, 0};
        return token.unary != nullptr;
    }
}

// The library functions over the block, a value at a time; a lane they make is padded. Both answer whether every
// value they gave is finite, looked at as it is made.
template <class Lane, class Op> bool Map(Lane& a, double* out, int count, Op op)
{
    if (!a.values) {
        a.value = op(a.value);
        return std::isfinite(a.value);
    }
    bool finite = true;
    for (int j = 0; j < count; ++j) {
        out[j] = op(a.values[j]);
        finite &= std::isfinite(out[j]);
    }
    PadLane(out, count);
    a.values = out;
    return finite;
}

template <class Lane, class Op> bool Combine(Lane& a, const Lane& b, double* out, int count, Op op)
{
    if (!a.values && !b.values) {
        a.value = op(a.value, b.value);
        return std::isfinite(a.value);
    }
    bool finite = true;
    if (!a.values) {
        for (int j = 0; j < count; ++j) {
            out[j] = op(a.value, b.values[j]);
            finite &= std::isfinite(out[j]);
        }
    } else if (!b.values) {
        for (int j = 0; j < count; ++j) {
            out[j] = op(a.values[j], b.value);
            finite &= std::isfinite(out[j]);
        }
    } else {
        for (int j = 0; j < count; ++j) {
            out[j] = op(a.values[j], b.values[j]);
            finite &= std::isfinite(out[j]);
        }
    }
    PadLane(out, count);
    a.values = out;
    return finite;
}

// Whether the block's own arithmetic has made an infinity since the flags were last cleared. From finite operands,
// plain arithmetic gives a value that is not finite only by overflowing (0/0 is caught as a zero divisor first), so
// the flag stands for a check of every value; it is read before a library call clears the flags, and after a walk.
bool ArithmeticOverflowed()
{
    return std::fetestexcept(FE_OVERFLOW) != 0;
}

// Whether every value of the lane is finite.
template <class Lane> bool AllFinite(const Lane& a, int count)
{
    if (!a.values)
        return std::isfinite(a.value);
    bool finite = true;
    for (int j = 0; j < count; ++j)
        finite &= std::isfinite(a.values[j]);
    return finite;
}

// A library function over the block: false when any of its calls raised a watched flag or gave a value that is not
// finite.
template <class Lane> bool CallEach(Unary fn, Lane& a, double* out, int count)
{
    if (std::fetestexcept(kWatchedFlags))
        std::feclearexcept(kWatchedFlags);
    const bool finite = Map(a, out, count, fn);
    return !std::fetestexcept(kWatchedFlags) && finite;
}
template <class Lane> bool CallEach(Binary fn, Lane& a, const Lane& b, double* out, int count)
{
    if (std::fetestexcept(kWatchedFlags))
        std::feclearexcept(kWatchedFlags);
    const bool finite = Combine(a, b, out, count, fn);
    return !std::fetestexcept(kWatchedFlags) && finite;
}

// rand over the block: draws points at this token's number for the block's first frame, each next frame's lies
// stride further on.
template <class Lane> void DrawEach(Lane& a, double* out, int count, const uint16_t* draws, int stride)
{
    for (int j = 0; j < count; ++j)
        out[j] = Drawn(a.values ? a.values[j] : a.value, draws[static_cast<size_t>(j) * stride]);
    PadLane(out, count);
    a.values = out;
}

// A wave reference over the block from frame first on. false, having read nothing more, when it reads the target
// at a frame this block has computed before the one reading it: such a frame holds its new value only when the
// frames are evaluated one after the other.
template <class Lane>
bool ReadEach(ExpressionWave& wave, bool target, int64_t first, Lane& a, double* out, int count, int channel)
{
    for (int j = 0; j < count; ++j) {
        int64_t at = 0;
        if (!WaveFrame(a.values ? a.values[j] : a.value, at)) {
            out[j] = 0.0;
            continue;
        }
        if (target && at >= first && at < first + j)
            return false;
        out[j] = wave.Read(at, channel);
    }
    PadLane(out, count);
    a.values = out;
    return true;
}

// The vectors of the block loops, Bytes wide; Loose is the same vector at any 8-byte boundary, for loads and stores.
template <int Bytes> struct BlockVector;
template <> struct BlockVector<16> {
    typedef double Values __attribute__((vector_size(16)));
    typedef double Loose __attribute__((vector_size(16), may_alias, aligned(8)));
};
template <> struct BlockVector<32> {
    typedef double Values __attribute__((vector_size(32)));
    typedef double Loose __attribute__((vector_size(32), may_alias, aligned(8)));
};

// The actions that are plain arithmetic, over the block on vectors of one width. They are written on GCC's vector
// types, so the loops are vector code at any optimisation level, and everything here is inlined into the routine of
// its width: the routine compiled for the wide registers then holds nothing narrower. Vectors go by reference, as a
// vector passed or returned by value would take another calling convention without the wide registers. The same
// operations on the same numbers give the same values on any width, and the frame machine's own (Greater, Less,
// Sign, Step, Limit, floor) are held to them by the tests.
template <class Vector> struct BlockLoops {
    using V = typename Vector::Values;
    using Bits = decltype(V{} < V{});
    static constexpr int kWidth = sizeof(V) / sizeof(double);
    static_assert(kLaneQuantum % kWidth == 0);

    [[gnu::always_inline]] static void Load(V& v, const double* p)
    {
        v = *reinterpret_cast<const typename Vector::Loose*>(p);
    }
    [[gnu::always_inline]] static void Store(double* p, const V& v)
    {
        *reinterpret_cast<typename Vector::Loose*>(p) = v;
    }
    [[gnu::always_inline]] static void Splat(V& v, double x)
    {
        for (int i = 0; i < kWidth; ++i)
            v[i] = x;
    }
    // value where the mask is set, elsewhere the bits of other (0 when there are none).
    [[gnu::always_inline]] static void Choose(V& r, const Bits& mask, double value, const Bits& other = Bits{})
    {
        V chosen;
        Splat(chosen, value);
        r = (V)((mask & (Bits)chosen) | (~mask & other));
    }

    // The lanes' addresses are read before the loops: a store through a vector may alias anything, so a lane read
    // inside a loop would be read again at every vector.
    template <void (*Op)(V&, const V&), class Lane>
    [[gnu::always_inline]] static void Map(Lane& a, double* out, int count)
    {
        const double* const values = a.values;
        V u, r;
        if (!values) {
            Splat(u, a.value);
            Op(r, u);
            a.value = r[0];
            return;
        }
        for (int j = 0; j < count; j += kWidth) {
            Load(u, values + j);
            Op(r, u);
            Store(out + j, r);
        }
        a.values = out;
    }

    template <void (*Op)(V&, const V&, const V&), class Lane>
    [[gnu::always_inline]] static void Combine(Lane& a, const Lane& b, double* out, int count)
    {
        const double* const first = a.values;
        const double* const second = b.values;
        V u, v, r;
        Splat(u, a.value);
        Splat(v, b.value);
        if (!first && !second) {
            Op(r, u, v);
            a.value = r[0];
            return;
        }
        if (!first) {
            for (int j = 0; j < count; j += kWidth) {
                Load(v, second + j);
                Op(r, u, v);
                Store(out + j, r);
            }
        } else if (!second) {
            for (int j = 0; j < count; j += kWidth) {
                Load(u, first + j);
                Op(r, u, v);
                Store(out + j, r);
            }
        } else {
            for (int j = 0; j < count; j += kWidth) {
                Load(u, first + j);
                Load(v, second + j);
                Op(r, u, v);
                Store(out + j, r);
            }
        }
        a.values = out;
    }

    // Whether any value is 0 or -0: all bits but the sign clear.
    template <class Lane> [[gnu::always_inline]] static bool AnyZero(const Lane& lane, int count)
    {
        if (!lane.values)
            return lane.value == 0;
        const double* const values = lane.values;
        Bits zeros{};
        V v;
        for (int j = 0; j < count; j += kWidth) {
            Load(v, values + j);
            zeros |= ((Bits)v << 1) == 0;
        }
        for (int i = 0; i < kWidth; ++i)
            if (zeros[i])
                return true;
        return false;
    }

    [[gnu::always_inline]] static void Add(V& r, const V& u, const V& v) { r = u + v; }
    [[gnu::always_inline]] static void Subtract(V& r, const V& u, const V& v) { r = u - v; }
    [[gnu::always_inline]] static void Multiply(V& r, const V& u, const V& v) { r = u * v; }
    [[gnu::always_inline]] static void Divide(V& r, const V& u, const V& v) { r = u / v; }
    [[gnu::always_inline]] static void Greater(V& r, const V& u, const V& v) { Choose(r, u > v, 1.0); }
    // Also 1 when either is not a number.
    [[gnu::always_inline]] static void Less(V& r, const V& u, const V& v) { Choose(r, ~(u >= v), 1.0); }
    [[gnu::always_inline]] static void Negate(V& r, const V& v) { r = -v; }
    [[gnu::always_inline]] static void Abs(V& r, const V& v)
    {
        V sign;
        Splat(sign, -0.0);
        r = (V)((Bits)v & ~(Bits)sign);
    }
    [[gnu::always_inline]] static void Sign(V& r, const V& v)
    {
        const Bits negative = (v < 0) | (v != v);
        const Bits positive = v > 0;
        Choose(r, positive, 1.0, (Bits)v);
        Choose(r, negative, -1.0, (Bits)r);
    }
    [[gnu::always_inline]] static void Step(V& r, const V& v) { Choose(r, v >= 0, 1.0); }
    [[gnu::always_inline]] static void Limit(V& r, const V& v)
    {
        Choose(r, v > 1, 1.0, (Bits)v);
        Choose(r, (v < -1) | (v != v), -1.0, (Bits)r);
    }
    // floor: a value below 2^52 in size is rounded to a whole number by adding and taking away 2^52 of its sign, and
    // stepped down where that rounded up; the sign is the value's own, so -0 stays -0. Larger values are whole.
    [[gnu::always_inline]] static void Floor(V& r, const V& v)
    {
        V sign, big, one, size;
        Splat(sign, -0.0);
        Splat(big, 0x1p52);
        Splat(one, 1.0);
        const V shift = (V)(((Bits)v & (Bits)sign) | (Bits)big);
        Abs(size, v);
        r = (v + shift) - shift;
        r -= (V)((r > v) & (Bits)one);
        r = (V)(((Bits)r & ~(Bits)sign) | ((Bits)v & (Bits)sign));
        const Bits whole = size >= big;
        r = (V)((whole & (Bits)v) | (~whole & (Bits)r));
    }

    // The guesses start + j * stride for the frames j of the block (stride being what the first step added; the
    // frame numbers j come from offsets), and whether each of them, the step added, gives the next one exactly as
    // the frame machine adds it.
    [[gnu::always_inline]] static bool Count(double* out, const double* offsets, double start, double step,
                                             double stride, int count)
    {
        V first, increment, between, at, after;
        Splat(first, start);
        Splat(increment, step);
        Splat(between, stride);
        Bits differs{};
        for (int j = 0; j < PaddedFrames(count); j += kWidth) {
            Load(at, offsets + j);
            Load(after, offsets + j + 1);
            const V guess = first + at * between;
            const V next = first + after * between;
            differs |= (Bits)(guess + increment) ^ (Bits)next;
            Store(out + j, guess);
        }
        for (int i = 0; i < kWidth; ++i)
            if (differs[i])
                return false;
        return true;
    }

    // One action over the block: a binary one combines a with b, the others replace a. false, with nothing done,
    // for a zero divisor; of a remainder, which the library works out, only the divisor is checked here.
    template <class Lane>
    [[gnu::always_inline]] static bool Act(int entry, Lane& a, const Lane& b, double* out, int count)
    {
        count = PaddedFrames(count);
        switch (entry) {
        case OpDivide:
        case OpModulus:
            if (AnyZero(b, count))
                return false;
            if (entry == OpDivide)
                Combine<Divide>(a, b, out, count);
            return true;
        case OpAdd:
            Combine<Add>(a, b, out, count);
            return true;
        case OpSubtract:
            Combine<Subtract>(a, b, out, count);
            return true;
        case OpMultiply:
            Combine<Multiply>(a, b, out, count);
            return true;
        case OpGreater:
            Combine<Greater>(a, b, out, count);
            return true;
        case OpLess:
            Combine<Less>(a, b, out, count);
            return true;
        case OpNegate:
            Map<Negate>(a, out, count);
            return true;
        case OpAbs:
            Map<Abs>(a, out, count);
            return true;
        case OpSgn:
            Map<Sign>(a, out, count);
            return true;
        case OpStep:
            Map<Step>(a, out, count);
            return true;
        case OpInt:
            Map<Floor>(a, out, count);
            return true;
        case OpLimit:
            Map<Limit>(a, out, count);
            return true;
        }
        return true;
    }
};

template <class Lane> bool NarrowArithmetic(int entry, Lane& a, const Lane& b, double* out, int count)
{
    return BlockLoops<BlockVector<16>>::Act(entry, a, b, out, count);
}
bool NarrowCount(double* out, const double* offsets, double start, double step, double stride, int count)
{
    return BlockLoops<BlockVector<16>>::Count(out, offsets, start, step, stride, count);
}

#if defined(__x86_64__)
// Four numbers to a vector where the processor has room for them.
template <class Lane>
__attribute__((target("avx2"))) bool WideArithmetic(int entry, Lane& a, const Lane& b, double* out, int count)
{
    return BlockLoops<BlockVector<32>>::Act(entry, a, b, out, count);
}
__attribute__((target("avx2"))) bool WideCount(double* out, const double* offsets, double start, double step,
                                               double stride, int count)
{
    return BlockLoops<BlockVector<32>>::Count(out, offsets, start, step, stride, count);
}

// The processor's answer also says whether the system saves the wide registers, so a true is safe to act on.
// A build of the vector routines for the baseline alone (SX_VECTOR_WIDTH) runs the narrow loops here too.
bool UseWideVectors(bool allowed)
{
#if defined(SX_VECTOR_ONLY_BASELINE)
    static const bool wide = false;
#else
    static const bool wide = __builtin_cpu_supports("avx2");
#endif
    return wide && allowed;
}

template <class Lane> bool Arithmetic(bool wideAllowed, int entry, Lane& a, const Lane& b, double* out, int count)
{
    return UseWideVectors(wideAllowed) ? WideArithmetic(entry, a, b, out, count)
                                       : NarrowArithmetic(entry, a, b, out, count);
}
bool CountOn(bool wideAllowed, double* out, const double* offsets, double start, double step, double stride, int count)
{
    return UseWideVectors(wideAllowed) ? WideCount(out, offsets, start, step, stride, count)
                                       : NarrowCount(out, offsets, start, step, stride, count);
}
#else
template <class Lane> bool Arithmetic(bool, int entry, Lane& a, const Lane& b, double* out, int count)
{
    return NarrowArithmetic(entry, a, b, out, count);
}
bool CountOn(bool, double* out, const double* offsets, double start, double step, double stride, int count)
{
    return NarrowCount(out, offsets, start, step, stride, count);
}
#endif

// The value of a counter (n or t) at each frame of the block, padded: the last one's plus the step, rounded, as
// the frame machine counts; offsets holds the frame numbers 0, 1, 2, ... Each addition rounds after the last, a
// chain no vector can run; but within one binade every step adds the same rounded amount, so the values are guessed
// on vectors from the first step and checked there against the additions themselves, and counted one by one only
// where a guess is wrong. A whole count well inside the doubles' integers is exact, and needs no check.
template <class Lane>
void Count(bool wideAllowed, double* out, const double* offsets, double start, double step, int count)
{
    bool counted = false;
    if (step == 1 && start == std::floor(start) && std::fabs(start) < 0x1p52) {
        Lane first{nullptr, start};
        counted = Arithmetic(wideAllowed, OpAdd, first, Lane{offsets, 0}, out, count);
    } else {
        counted = CountOn(wideAllowed, out, offsets, start, step, (start + step) - start, count);
    }
    out[0] = start; // start + 0 would turn a start of -0 into 0
    if (!counted)
        for (int j = 1; j < count; ++j)
            out[j] = out[j - 1] + step;
    PadLane(out, count);
}

template <class Vector> void Release(Vector& v) noexcept
{
    Vector().swap(v);
}

} // namespace

int64_t ExpressionWave::WriteFrames(int64_t frame, int frames, const double* values)
{
    int64_t done = 0;
    for (int j = 0; j < frames; ++j)
        for (int channel = 0; channel < channels; ++channel, ++done)
            if (!Write(frame + j, channel, values[done]))
                return done;
    return done;
}

const char* ExpressionResultText(int code) noexcept
{
    if (code < 0 || code >= kExpressionResultCount)
        code = kExpressionResultCount - 1;
    return kResultTexts[code];
}

ExpressionConstants& KeptExpressionConstants()
{
    static ExpressionConstants constants;
    return constants;
}

int CompileExpression(Expression& e, std::string_view text)
{
    // A NUL ends the text, as it ends the text box's string.
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    e.result = ExprDone;
    e.postfix.clear();
    e.tokenCount = 0;
    size_t errorPos = 0;
    std::vector<ExpressionToken> out;
    try {
        e.result = ConvertToPostfix(text, out, e.tokenCount, errorPos);
    } catch (const std::bad_alloc&) {
        e.result = ExprNoMemory;
    }
    if (e.result == ExprDone) {
        for (ExpressionToken& token : out) {
            token.unary = LibraryFunction(token.entry);
            token.binary = token.entry == OpPower ? Pow : token.entry == OpModulus ? Fmod : nullptr;
        }
        e.postfix = std::move(out);
    }
    e.errorOffset = static_cast<int>(errorPos);
    return e.result;
}

int BeginExpressionRun(Expression& e, ExpressionWave* target, ExpressionWave* const* sources, int count)
{
    if (e.running || !target)
        return ExprNoSound;
    if (e.postfix.empty())
        return e.result ? e.result : ExprNoSound;
    // A compiled list starts every run afresh, even after a run that failed.
    e.result = ExprDone;
    try {
        e.stack.assign(static_cast<size_t>(e.tokenCount) + 2, 0.0);
    } catch (const std::bad_alloc&) {
        return ExprNoMemory;
    }
    for (ExpressionToken& token : e.postfix) {
        if (token.entry != OpWave)
            continue;
        const int number = static_cast<int>(token.value);
        if (number == 0) {
            token.wave = target;
            continue;
        }
        if (number > count || !sources[number - 1])
            return ExprNoWave;
        token.wave = sources[number - 1];
    }
    // Every run draws a new sequence.
    static std::atomic<uint32_t> runs{0};
    e.seed = static_cast<uint32_t>(std::clock()) ^ ((runs.fetch_add(1, std::memory_order_relaxed) + 1) * 2654435761u);
    e.target = target;
    e.N = static_cast<double>(target->end - target->start);
    e.frame = 0;
    e.n = e.startN;
    e.t = e.startT;
    e.PlanBlocks();
    e.running = true;
    return ExprDone;
}

void EndExpressionRun(Expression& e)
{
    if (!e.running)
        return;
    Release(e.stack);
    Release(e.lanes);
    Release(e.laneValues);
    Release(e.counters);
    Release(e.offsets);
    Release(e.results);
    Release(e.draws);
    e.running = false;
}

int RunExpression(Expression& e, unsigned frames)
{
    if (!e.running)
        return ExprNoSound;
    int64_t last = e.frame + static_cast<int64_t>(frames);
    if (static_cast<double>(last) > e.N)
        last = static_cast<int64_t>(e.N);
    while (e.frame < last && e.result == ExprDone) {
        if (e.block == 0 || e.sequential || e.target->channels != e.blockChannels) {
            e.RunFrames(last - e.frame);
            break;
        }
        const int count = static_cast<int>(std::min<int64_t>(last - e.frame, e.block));
        if (!e.RunBlock(count))
            e.RunFrames(count);
    }
    return e.result;
}

void Expression::RunFrames(int64_t count)
{
    const int channels = target->channels;
    for (const int64_t last = frame + count; frame < last && result == ExprDone;) {
        for (int channel = 0; channel < channels && result == ExprDone; ++channel)
            result = EvaluateChannel(channel);
        t += T;
        n += 1;
        ++frame;
    }
}

// Sizes the block machine for this run's formula and target; a formula it cannot take (a list that would leave the
// stack unbalanced, or too deep to give a block of some frames) and a shortage of memory leave the run frame by
// frame.
void Expression::PlanBlocks()
{
    block = 0;
    sequential = false;
    int depth = 0, deepest = 0, randoms = 0;
    bool waves = false;
    for (const ExpressionToken& token : postfix) {
        StackEffect effect{};
        if (!EffectOf(token, effect) || depth < effect.needs)
            return;
        depth += effect.change;
        deepest = std::max(deepest, depth);
        randoms += token.entry == OpRand;
        waves |= token.entry == OpWave;
    }
    const int channels = target->channels;
    if (depth != 1 || channels < 1 || blockFrames < 2)
        return;
    const size_t widest = std::max<size_t>(deepest, static_cast<size_t>(channels) * std::max(randoms, 1));
    const int frames = static_cast<int>(std::min<size_t>(blockFrames, kBlockBudget / widest));
    if (frames < 2)
        return;
    const int stride = PaddedFrames(frames);
    try {
        lanes.resize(static_cast<size_t>(deepest));
        laneValues.resize(static_cast<size_t>(deepest) * stride);
        counters.resize(2 * static_cast<size_t>(stride));
        offsets.resize(static_cast<size_t>(stride) + kLaneQuantum);
        results.resize(static_cast<size_t>(frames) * channels);
        draws.resize(static_cast<size_t>(frames) * channels * randoms);
    } catch (const std::bad_alloc&) {
        return;
    }
    for (size_t j = 0; j < offsets.size(); ++j)
        offsets[j] = static_cast<double>(j);
    block = frames;
    laneStride = stride;
    blockChannels = channels;
    drawsPerWalk = randoms;
    perChannel = waves || randoms > 0;
}

// One block from the current frame on: n, t and the random numbers of every frame as the frame machine would have
// them, each channel's walk over the whole block, then the writes in the frame machine's order. false, with nothing
// written and no state changed, when the block must be evaluated frame by frame.
bool Expression::RunBlock(int count)
{
    if (!std::isfinite(n) || !std::isfinite(t) || !std::isfinite(T))
        return false;
    if (ArithmeticOverflowed())
        std::feclearexcept(FE_OVERFLOW);
    double* const ns = counters.data();
    double* const ts = ns + laneStride;
    Count<Lane>(wideVectors, ns, offsets.data(), n, 1, count);
    Count<Lane>(wideVectors, ts, offsets.data(), t, T, count);
    uint32_t drawn = seed;
    const size_t drawCount = static_cast<size_t>(count) * blockChannels * drawsPerWalk;
    for (size_t k = 0; k < drawCount; ++k)
        draws[k] = NextDraw(drawn);
    try {
        for (int channel = 0; channel < (perChannel ? blockChannels : 1); ++channel)
            if (!EvaluateBlock(channel, count))
                return false;
    } catch (...) {
        // A wave that could not be read is read again frame by frame, so that it fails at its own frame.
        return false;
    }
    seed = drawn;
    // A refused value ends the run after its frame, as it would frame by frame.
    const int64_t values = static_cast<int64_t>(count) * blockChannels;
    const int64_t stored = target->WriteFrames(frame, count, written);
    const int frames = stored < values ? static_cast<int>(stored / blockChannels) + 1 : count;
    if (stored < values)
        result = ExprTargetRange;
    n = ns[frames - 1] + 1;
    t = ts[frames - 1] + T;
    frame += frames;
    return true;
}

// One channel's walk of the list over the block; its values go into results (every channel's place when the
// formula reads no wave and draws no random numbers: the channels then hold the same values), or stay where the
// walk left them when they are the one channel's. written then points at them.
bool Expression::EvaluateBlock(int channel, int count)
{
    Lane* const base = lanes.data();
    Lane* top = base;
    const double* const ns = counters.data();
    const double* const ts = ns + laneStride;
    const auto own = [&](const Lane* lane) { return laneValues.data() + (lane - base) * laneStride; };
    const int drawStride = blockChannels * drawsPerWalk;
    const uint16_t* drawn = draws.data() + channel * drawsPerWalk;
    // A value every frame shares: one that is not finite is left to the frame machine, which names its frame.
    const auto shared = [&](double value) {
        *top++ = {nullptr, value};
        return std::isfinite(value);
    };
    for (const ExpressionToken& token : postfix) {
        bool done = true;
        switch (token.entry) {
        case OpNumber:
            done = shared(token.value);
            break;
        case OpN:
            *top++ = {ns, 0};
            break;
        case OpT:
            *top++ = {ts, 0};
            break;
        case OpF:
            done = shared(f);
            break;
        case OpX:
            done = shared(x);
            break;
        case OpY:
            done = shared(y);
            break;
        case OpCapitalN:
            done = shared(N);
            break;
        case OpCapitalT:
            done = shared(T);
            break;
        case OpPi:
            *top++ = {nullptr, kPi};
            break;
        case OpDivide:
        case OpAdd:
        case OpSubtract:
        case OpMultiply:
        case OpGreater:
        case OpLess:
            done = Arithmetic(wideVectors, token.entry, top[-2], top[-1], own(top - 2), count);
            --top;
            break;
        case OpModulus:
        case OpPower:
            done = (token.entry != OpModulus ||
                    Arithmetic(wideVectors, OpModulus, top[-2], top[-1], own(top - 2), count)) &&
                   !ArithmeticOverflowed() && CallEach(token.binary, top[-2], top[-1], own(top - 2), count);
            --top;
            break;
        case OpNegate:
        case OpAbs:
        case OpSgn:
        case OpStep:
        case OpInt:
        case OpLimit:
            Arithmetic(wideVectors, token.entry, top[-1], top[-1], own(top - 1), count);
            break;
        case OpRand:
            DrawEach(top[-1], own(top - 1), count, drawn++, drawStride);
            break;
        case OpWave:
            if (!ReadEach(*token.wave, token.wave == target, frame, top[-1], own(top - 1), count, channel)) {
                sequential = true;
                return false;
            }
            done = AllFinite(top[-1], count);
            break;
        default:
            done = !ArithmeticOverflowed() && CallEach(token.unary, top[-1], own(top - 1), count);
            break;
        }
        if (!done)
            return false;
    }
    if (ArithmeticOverflowed())
        return false;
    const Lane formula = base[0];
    const int first = perChannel ? channel : 0;
    const int last = perChannel ? channel + 1 : blockChannels;
    written = formula.values && blockChannels == 1 ? formula.values : results.data();
    if (written == formula.values)
        return true;
    const double* const values = formula.values;
    double* const out = results.data();
    if (values && first == 0 && last == 2) {
        // Stereo with the same values in both channels, the usual case: each value twice in a row.
        for (int j = 0; j < count; ++j)
            out[2 * j] = out[2 * j + 1] = values[j];
        return true;
    }
    for (int c = first; c < last; ++c) {
        if (values)
            for (int j = 0; j < count; ++j)
                out[static_cast<size_t>(j) * blockChannels + c] = values[j];
        else
            for (int j = 0; j < count; ++j)
                out[static_cast<size_t>(j) * blockChannels + c] = formula.value;
    }
    return true;
}

double Expression::Random(double v) noexcept
{
    return Drawn(v, NextDraw(seed));
}

int Expression::EvaluateChannel(int channel)
{
    double* const base = stack.data();
    double* top = base;
    // One dispatch per token: operands push, binary actions combine the two top values, functions replace the top.
    const auto binaryReady = [&] { return top - base >= 2; };
    const auto unaryReady = [&] { return top != base; };
    for (const ExpressionToken& token : postfix) {
        int result = ExprDone;
        switch (token.entry) {
        case OpNumber:
            // A number too large to hold reads as infinite, and is refused as any other infinity the formula makes.
            if (!std::isfinite(token.value))
                return ExprOverflow;
            *top++ = token.value;
            continue;
        case OpN:
            *top++ = n;
            continue;
        case OpT:
            *top++ = t;
            continue;
        case OpF:
            *top++ = f;
            continue;
        case OpX:
            *top++ = x;
            continue;
        case OpY:
            *top++ = y;
            continue;
        case OpCapitalN:
            *top++ = N;
            continue;
        case OpCapitalT:
            *top++ = T;
            continue;
        case OpPi:
            *top++ = kPi;
            continue;
        case OpAdd:
            if (!binaryReady())
                return ExprStack;
            top[-2] += top[-1];
            --top;
            break;
        case OpSubtract:
            if (!binaryReady())
                return ExprStack;
            top[-2] -= top[-1];
            --top;
            break;
        case OpMultiply:
            if (!binaryReady())
                return ExprStack;
            top[-2] *= top[-1];
            --top;
            break;
        case OpDivide:
            if (!binaryReady())
                return ExprStack;
            if (top[-1] == 0)
                return ExprDivisionByZero;
            top[-2] /= top[-1];
            --top;
            break;
        case OpGreater:
            if (!binaryReady())
                return ExprStack;
            top[-2] = Greater(top[-2], top[-1]);
            --top;
            continue;
        case OpLess:
            if (!binaryReady())
                return ExprStack;
            top[-2] = Less(top[-2], top[-1]);
            --top;
            continue;
        case OpModulus:
        case OpPower:
            if (!binaryReady())
                return ExprStack;
            if (token.entry == OpModulus && top[-1] == 0)
                return ExprDivisionByZero;
            result = CallBinary(token.binary, top[-2], top[-1]);
            --top;
            break;
        default:
            if (!unaryReady())
                return ExprStack;
            result = Apply(token, top[-1], channel);
            break;
        }
        if (result != ExprDone)
            return result;
        // What an action gives must be finite; a sample a wave reference reads is the sound's own.
        if (token.entry != OpWave && !std::isfinite(top[-1]))
            return ExprOverflow;
    }
    if (top - base != 1)
        return ExprStack;
    return target->Write(frame, channel, *base) ? ExprDone : ExprTargetRange;
}

// The functions, the negation and the wave references: each replaces the top value v.
int Expression::Apply(const ExpressionToken& token, double& v, int channel)
{
    if (token.unary)
        return CallUnary(token.unary, v);
    switch (token.entry) {
    case OpNegate:
        v = -v;
        break;
    case OpAbs:
        v = std::fabs(v);
        break;
    case OpSgn:
        v = Sign(v);
        break;
    case OpStep:
        v = Step(v);
        break;
    case OpInt:
        v = std::floor(v);
        break;
    case OpRand:
        v = Random(v);
        break;
    case OpLimit:
        v = Limit(v);
        break;
    case OpWave: {
        int64_t at = 0;
        v = WaveFrame(v, at) ? token.wave->Read(at, channel) : 0.0;
        break;
    }
    default:
        return ExprStack;
    }
    return ExprDone;
}
