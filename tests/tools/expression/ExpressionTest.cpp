// The expression language: values against Python's evaluation of the same formulas, the result codes with their
// offsets, the faults of hostile input, and the run's own state (random numbers, math flags). Everything runs under
// a German locale, whose decimal comma must change nothing.
#include "tools/expression/Expression.h"

#include "tests/support/ToolOracle.h"

#include <cfenv>
#include <charconv>
#include <clocale>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A target of `frames` frames and one channel that keeps what is written; its samples are also what it reads.
class ExpressionCapture : public ExpressionWave {
public:
    explicit ExpressionCapture(int64_t frames, int channelCount = 1)
        : values(static_cast<size_t>(frames * channelCount))
    {
        channels = channelCount;
        end = frames;
    }
    double Read(int64_t frame, int channel) override
    {
        reads.push_back(frame);
        return frame >= 0 && frame < end ? values[static_cast<size_t>(frame * channels + channel)] : 0.0;
    }
    bool Write(int64_t frame, int channel, double value) override
    {
        if (frame >= end)
            return false;
        values[static_cast<size_t>(frame * channels + channel)] = value;
        return true;
    }
    std::vector<double> values;
    std::vector<int64_t> reads;
};

// The variables every value case runs with.
constexpr double kN = 3, kT = 0.25, kX = 2, kY = -1.5, kF = 440, kRate = 44100;
constexpr int kExpressionFrames = 10;

void Prepare(Expression& e)
{
    e.SetStart(kN, kT);
    e.x = kX;
    e.y = kY;
    e.f = kF;
    e.T = 1 / kRate;
}

// Compiles and evaluates the first frame; the value written, with the result code.
int Evaluate(const std::string& text, double& value, int* offset = nullptr, ExpressionWave* source = nullptr)
{
    Expression e;
    Prepare(e);
    ExpressionCapture target(kExpressionFrames);
    int result = CompileExpression(e, text);
    if (offset)
        *offset = e.ErrorOffset();
    if (result != ExprDone)
        return result;
    ExpressionWave* sources[] = {source};
    result = BeginExpressionRun(e, &target, sources, source ? 1 : 0);
    if (result == ExprDone)
        result = RunExpression(e, 1);
    EndExpressionRun(e);
    value = target.values[0];
    return result;
}

class GermanLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = std::setlocale(LC_ALL, nullptr);
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
            GTEST_SKIP() << "no German locale installed";
        ASSERT_EQ(*std::localeconv()->decimal_point, ',');
    }
    void TearDown() override { std::setlocale(LC_ALL, saved.c_str()); }
    std::string saved;
};

struct ValueCase {
    const char* text;   // in the evaluator's language
    const char* python; // the same value written for Python, grouping spelled out
    bool exact;         // only + - * / and sqrt: bit-exact; otherwise within one unit in the last place
};

// "^" groups from the left and a negation binds tighter than "^"; pi is the evaluator's own constant.
const ValueCase kValues[] = {
    {"1+2*3", "1+2*3", true},
    {"8-2-1", "8-2-1", true},
    {"2^3^2", "math.pow(math.pow(2,3),2)", false},
    {"-2^2", "math.pow(-2,2)", false},
    {"2^-1", "math.pow(2,-1)", false},
    {"2^0.5^2", "math.pow(math.pow(2,0.5),2)", false},
    {"x^0.5", "math.pow(x,0.5)", false},
    {"2*-3", "2*-3", true},
    {"2--2", "2-(-2)", true},
    {"-n*-t", "(-n)*(-t)", true},
    {"-(x+y)", "-(x+y)", true},
    {"10/4", "10/4", true},
    {"1/3", "1/3", true},
    {"0.1+0.2", "0.1+0.2", true},
    {"2*(3+4)*5", "2*(3+4)*5", true},
    {"((((1))))", "1", true},
    {"f/2+y*x", "f/2+y*x", true},
    {"7%3", "math.fmod(7,3)", false},
    {"-7%3", "math.fmod(-7,3)", false},
    {"7.5%-2", "math.fmod(7.5,-2)", false},
    {"3*n%2", "math.fmod(3*n,2)", false},
    {"pi", "pi", true},
    {"sin(pi/6)", "math.sin(pi/6)", false},
    {"cos(2*pi*f*t)", "math.cos(2*pi*f*t)", false},
    {"tan(x)", "math.tan(x)", false},
    {"acos(0.5)", "math.acos(0.5)", false},
    {"asin(-0.5)", "math.asin(-0.5)", false},
    {"atan(y)", "math.atan(y)", false},
    {"cosh(x)", "math.cosh(x)", false},
    {"sinh(y)", "math.sinh(y)", false},
    {"tanh(0.5)", "math.tanh(0.5)", false},
    {"sqrt(x)", "math.sqrt(x)", true},
    {"sqrt(2)*sqrt(2)", "math.sqrt(2)*math.sqrt(2)", true},
    {"sin(x)^2+cos(x)^2", "math.pow(math.sin(x),2)+math.pow(math.cos(x),2)", false},
    {"abs(y)", "abs(y)", true},
    {"sgn(y)", "sgn(y)", true},
    {"sgn(0)", "sgn(0.0)", true},
    {"sgn(x)", "sgn(x)", true},
    {"log(1000)", "math.log10(1000)", false},
    {"ln(x)", "math.log(x)", false},
    {"exp(y)", "math.exp(y)", false},
    {"exp(-1000)", "math.exp(-1000)", false},
    {"step(y)", "step(y)", true},
    {"step(0)", "step(0.0)", true},
    {"int(-1.5)", "math.floor(-1.5)", true},
    {"int(2.7)", "math.floor(2.7)", true},
    {"limit(x)", "limit(x)", true},
    {"limit(-5)", "limit(-5.0)", true},
    {"limit(0.25)", "limit(0.25)", true},
    {"x>y", "1.0 if x>y else 0.0", true},
    {"x<y", "1.0 if x<y else 0.0", true},
    {"1+2>2", "1.0 if 1+2>2 else 0.0", true},
    {"n+t", "n+t", true},
    {"N", "N", true},
    {"T", "T", true},
    {"1e3", "1e3", true},
    {".5", "0.5", true},
    {"1.5e-3*2", "1.5e-3*2", true},
    {" 1 +\t2 ", "3", true},
};

// Python's value of every case, printed so that it reads back exactly.
std::vector<double> PythonValues()
{
    std::ostringstream script;
    script << "import math\n"
              "pi = 3.14159265358978\n"
              "n, t, x, y, f, N, T = "
           << "3.0, 0.25, 2.0, -1.5, 440.0, " << kExpressionFrames << ".0, 1/44100\n"
           << "def sgn(v): return -1.0 if v < 0 or v != v else (1.0 if v > 0 else v)\n"
              "def step(v): return 1.0 if v >= 0 else 0.0\n"
              "def limit(v): return 1.0 if v > 1 else (-1.0 if v < -1 or v != v else v)\n"
              "for case in [\n";
    for (const ValueCase& c : kValues)
        script << "    '" << c.python << "',\n";
    script << "]:\n    print(repr(float(eval(case))))\n";
    const std::string path = SxTest::ScratchPath("expression_values.py");
    std::ofstream(path) << script.str();
    std::istringstream lines(SxTest::Output("python3 " + SxTest::Quote(path)));
    std::vector<double> values;
    for (std::string line; std::getline(lines, line);) {
        double v = 0;
        std::from_chars(line.data(), line.data() + line.size(), v);
        values.push_back(v);
    }
    return values;
}

bool WithinOneUlp(double got, double expected)
{
    return got == expected || std::nextafter(expected, got) == got;
}

using ExpressionValues = GermanLocale;

TEST_F(ExpressionValues, MatchPythonsEvaluation)
{
    if (!SxTest::HaveTool("python3"))
        GTEST_SKIP() << "python3 is not installed";
    const std::vector<double> expected = PythonValues();
    ASSERT_EQ(expected.size(), std::size(kValues));
    for (size_t i = 0; i < expected.size(); ++i) {
        const ValueCase& c = kValues[i];
        double value = std::nan("");
        ASSERT_EQ(Evaluate(c.text, value), ExprDone) << c.text;
        if (c.exact)
            EXPECT_EQ(value, expected[i]) << c.text;
        else
            EXPECT_TRUE(WithinOneUlp(value, expected[i])) << c.text << " = " << value << ", Python " << expected[i];
    }
}

struct ErrorCase {
    const char* text;
    int result;
    int offset; // -1: the result comes from the run, where no offset applies
};

const ErrorCase kErrors[] = {
    {"", ExprSyntax, 0},
    {"   ", ExprSyntax, 3},
    {"()", ExprSyntax, 1},
    {"2 3", ExprMissingOperator, 2},
    {"2*", ExprMissingOperand, 2},
    {"*2", ExprMissingOperand, 0},
    {"(-)", ExprMissingOperand, 2},
    {"(2", ExprMissingClose, 2},
    {"2)", ExprMissingOpen, 2},
    {"sin x", ExprFunctionNeedsOpen, 4},
    {"SIN(x)", ExprSyntax, 0},
    {"--2", ExprSyntax, 1},
    {"wave0(n)", ExprSyntax, 0},
    {"wave1000(n)", ExprFunctionNeedsOpen, 7},
    {"2x", ExprMissingOperator, 1},
    {"2 sin(x)", ExprMissingOperator, 2},
    {"0x10", ExprSyntax, 1},
    {"1e", ExprSyntax, 1},
    {".", ExprMissingOperator, 0},
    {"1+#", ExprSyntax, 2},
    {"sinsinsi(x)", ExprSyntax, 0},
    {"x_1", ExprSyntax, 1},
    {"\xC3\xA9+1", ExprSyntax, 0}, // a letter outside ASCII is no letter
    {"1,5", ExprSyntax, 1},        // nor is the German decimal comma a decimal point
    {"1/0", ExprDivisionByZero, -1},
    {"5%0", ExprDivisionByZero, -1},
    {"sqrt(-1)", ExprCalculation, -1},
    {"ln(0)", ExprCalculation, -1},
    {"asin(2)", ExprCalculation, -1},
    {"0^-1", ExprCalculation, -1},
    {"exp(1000)", ExprOverflow, -1},
    {"cosh(1000)", ExprOverflow, -1},
    // A number or a result that is not finite is an overflow too, wherever it arises; a zero divisor stays a
    // division by zero.
    {"1e999999", ExprOverflow, -1},
    {"-1e999999", ExprOverflow, -1},
    {"limit(1e999)", ExprOverflow, -1},
    {"1e308*10", ExprOverflow, -1},
    {"-1e308*10", ExprOverflow, -1},
    {"1e308+1e308", ExprOverflow, -1},
    {"-1e308-1e308", ExprOverflow, -1},
    {"1e300/1e-300", ExprOverflow, -1},
    {"1e300*1e300-1e300*1e300", ExprOverflow, -1},
    {"atan(1e308*10)", ExprOverflow, -1},
    {"1/(1e308*10)", ExprOverflow, -1},
    {"2^1024", ExprOverflow, -1},
    {"0/0", ExprDivisionByZero, -1},
    {"0%0", ExprDivisionByZero, -1},
    {"(1e308*10)/0", ExprOverflow, -1},
    {"wave2(n)", ExprNoWave, -1},
};

using ExpressionErrors = GermanLocale;

TEST_F(ExpressionErrors, GiveTheirCodeAndOffset)
{
    for (const ErrorCase& c : kErrors) {
        double value = 0;
        int offset = -2;
        ExpressionCapture source(kExpressionFrames);
        EXPECT_EQ(Evaluate(c.text, value, &offset, &source), c.result) << '"' << c.text << '"';
        if (c.offset >= 0) {
            EXPECT_EQ(offset, c.offset) << '"' << c.text << '"';
        }
    }
}

TEST_F(ExpressionErrors, ARunNeedsACompiledListATargetAndNoOtherRun)
{
    Expression e;
    ExpressionCapture target(4);
    EXPECT_EQ(BeginExpressionRun(e, &target, nullptr, 0), ExprNoSound); // nothing compiled
    EXPECT_EQ(RunExpression(e, 1), ExprNoSound);
    ASSERT_EQ(CompileExpression(e, "1"), ExprDone);
    EXPECT_EQ(BeginExpressionRun(e, nullptr, nullptr, 0), ExprNoSound);
    ASSERT_EQ(BeginExpressionRun(e, &target, nullptr, 0), ExprDone);
    EXPECT_EQ(BeginExpressionRun(e, &target, nullptr, 0), ExprNoSound);
    EndExpressionRun(e);
    EndExpressionRun(e); // nothing running: nothing happens
    // A failed compile leaves no list; the next begin answers its failure.
    EXPECT_EQ(CompileExpression(e, "2*"), ExprMissingOperand);
    EXPECT_EQ(BeginExpressionRun(e, &target, nullptr, 0), ExprMissingOperand);
}

TEST_F(ExpressionErrors, ATargetThatRefusesAFrameStopsTheRun)
{
    Expression e;
    ExpressionCapture target(3);
    ASSERT_EQ(CompileExpression(e, "n"), ExprDone);
    ASSERT_EQ(BeginExpressionRun(e, &target, nullptr, 0), ExprDone);
    target.end = 2; // the range shrank after the run began: frame 2 is refused
    EXPECT_EQ(RunExpression(e, 3), ExprTargetRange);
    EXPECT_EQ(target.values[1], 1.0);
    EndExpressionRun(e);
}

TEST_F(ExpressionValues, NumbersReadTheSameUnderAGermanLocale)
{
    double value = 0;
    ASSERT_EQ(Evaluate("1.5*2", value), ExprDone);
    EXPECT_EQ(value, 3.0);
    ASSERT_EQ(Evaluate("2.5e1", value), ExprDone);
    EXPECT_EQ(value, 25.0);
    // Too large reads as infinity and too small as 0, as the C library reads them; the infinity is refused.
    ASSERT_EQ(Evaluate("1e999", value), ExprOverflow);
    ASSERT_EQ(Evaluate("1e-999+1.5", value), ExprDone);
    EXPECT_EQ(value, 1.5);
}

TEST(ExpressionRun, EveryFrameAdvancesNAndTAndARestartBeginsAgain)
{
    Expression e;
    e.SetStart(5, 1.0);
    e.T = 0.5;
    ExpressionCapture target(4, 2);
    ASSERT_EQ(CompileExpression(e, "n*10+t"), ExprDone);
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(BeginExpressionRun(e, &target, nullptr, 0), ExprDone);
        EXPECT_EQ(RunExpression(e, 3), ExprDone);
        EXPECT_EQ(RunExpression(e, 100), ExprDone); // lowered to the range
        EXPECT_EQ(e.Frame(), 4);
        EndExpressionRun(e);
        EXPECT_EQ(target.values, (std::vector<double>{51, 51, 61.5, 61.5, 72, 72, 82.5, 82.5})) << "pass " << pass;
        target.values.assign(8, 0);
    }
}

TEST(ExpressionRun, RandStaysWithinItsArgumentAndDrawsANewSequenceEachRun)
{
    Expression e;
    constexpr int frames = 20000;
    ASSERT_EQ(CompileExpression(e, "rand(1)"), ExprDone);
    std::vector<double> runs[2];
    for (auto& values : runs) {
        ExpressionCapture target(frames);
        ASSERT_EQ(BeginExpressionRun(e, &target, nullptr, 0), ExprDone);
        ASSERT_EQ(RunExpression(e, frames), ExprDone);
        EndExpressionRun(e);
        values = target.values;
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        EXPECT_GE(*low, 0.0);
        EXPECT_LE(*high, 1.0);
        EXPECT_LT(*low, 0.001);
        EXPECT_GT(*high, 0.999);
    }
    EXPECT_NE(runs[0], runs[1]);
}

// A source whose reading raises every watched flag, as other code on the thread may.
class FlagRaisingSource : public ExpressionCapture {
public:
    using ExpressionCapture::ExpressionCapture;
    double Read(int64_t frame, int channel) override
    {
        std::feraiseexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
        return ExpressionCapture::Read(frame, channel);
    }
};

TEST(ExpressionRun, FlagsRaisedOutsideTheCallDoNotStopIt)
{
    // Any earlier code on this thread may have left overflow or invalid flags behind, a sound's reader may raise
    // them between two calls, and a comparison with a NaN raises the invalid flag outside any call: only the run's
    // own library calls count.
    Expression e;
    FlagRaisingSource source(2);
    source.values = {std::nan(""), 2};
    ExpressionCapture target(2);
    ASSERT_EQ(CompileExpression(e, "(wave1(n)>0)+sin(1)"), ExprDone);
    std::feraiseexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    ExpressionWave* sources[] = {&source};
    ASSERT_EQ(BeginExpressionRun(e, &target, sources, 1), ExprDone);
    EXPECT_EQ(RunExpression(e, 2), ExprDone);
    EXPECT_EQ(target.values, (std::vector<double>{std::sin(1.0), 1 + std::sin(1.0)}));
    EndExpressionRun(e);
}

TEST(ExpressionRun, AnUnderflowGivesTheFlushedValueAndNoError)
{
    // exp(-10 t) from t = 70 in steps of 0.1 s crosses into subnormal numbers and then 0.
    Expression e;
    e.SetStart(0, 70);
    e.T = 0.1;
    ExpressionCapture target(60);
    ASSERT_EQ(CompileExpression(e, "exp(-10*t)"), ExprDone);
    ASSERT_EQ(BeginExpressionRun(e, &target, nullptr, 0), ExprDone);
    EXPECT_EQ(RunExpression(e, 60), ExprDone);
    EndExpressionRun(e);
    EXPECT_GT(target.values[10], 0.0);
    EXPECT_LT(target.values[10], std::numeric_limits<double>::min()); // subnormal at t = 71
    EXPECT_EQ(target.values[59], 0.0);
}

TEST(ExpressionRun, AWaveReferenceRoundsToTheNearestFrameAndReadsSilenceForNoFrame)
{
    struct Case {
        const char* text;
        double value;
        std::vector<int64_t> reads; // frames asked of the source
    };
    const Case cases[] = {
        {"wave1(n)", 30, {3}},     {"wave1(n-1)", 20, {2}}, {"wave1(0.5)", 10, {1}}, // halves round upwards
        {"wave1(-0.5)", 0.5, {0}},                                                   // to frame 0, not away from it
        {"wave1(-0.6)", 0, {-1}},                                                    // a negative frame reads 0
        {"wave1(-1)", 0, {-1}},                                                      // frame -1, never frame 0
        {"wave1(1e300)", 0, {}},                                                     // beyond any sound: no read at all
    };
    for (const Case& c : cases) {
        ExpressionCapture source(kExpressionFrames);
        for (int i = 0; i < kExpressionFrames; ++i)
            source.values[i] = i * 10;
        source.values[0] = 0.5;
        double value = -1;
        ASSERT_EQ(Evaluate(c.text, value, nullptr, &source), ExprDone) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(source.reads, c.reads) << c.text;
    }
    // A frame that is not a number (from a variable) reads silence without asking the source.
    Expression e;
    Prepare(e);
    e.x = std::nan("");
    ExpressionCapture source(kExpressionFrames), target(kExpressionFrames);
    source.values.assign(kExpressionFrames, 1.0);
    ASSERT_EQ(CompileExpression(e, "wave1(x)+2"), ExprDone);
    ExpressionWave* sources[] = {&source};
    ASSERT_EQ(BeginExpressionRun(e, &target, sources, 1), ExprDone);
    EXPECT_EQ(RunExpression(e, kExpressionFrames), ExprDone);
    EndExpressionRun(e);
    EXPECT_EQ(target.values, std::vector<double>(kExpressionFrames, 2.0));
    EXPECT_TRUE(source.reads.empty());
}

TEST(ExpressionRun, ASoundsSamplesPassAsTheyAreButWhatAnActionMakesMustBeFinite)
{
    struct Case {
        const char* text;
        double sample; // of the source at the frame read
        int result;
        double value; // written
    };
    const double inf = HUGE_VAL, nan = std::nan("");
    const Case cases[] = {
        {"wave1(n)", inf, ExprDone, inf},
        {"wave1(n)", -inf, ExprDone, -inf},
        {"sgn(wave1(n))", nan, ExprDone, -1},
        {"limit(wave1(n))", nan, ExprDone, -1},
        {"step(wave1(n))", nan, ExprDone, 0},
        {"wave1(n)<1", nan, ExprDone, 1},
        {"wave1(n)>1", nan, ExprDone, 0},
        {"atan(wave1(n))*2", inf, ExprDone, std::atan(inf) * 2},
        {"1/wave1(n)", -inf, ExprDone, -0.0},
        {"wave1(wave1(n))+1", nan, ExprDone, 1}, // a frame that is not a number reads silence
        {"wave1(n)*2", inf, ExprOverflow, 0},
        {"wave1(n)*0", inf, ExprOverflow, 0},
        {"wave1(n)-wave1(n)", inf, ExprOverflow, 0},
        {"-wave1(n)", inf, ExprOverflow, 0},
        {"abs(wave1(n))", nan, ExprOverflow, 0},
        {"int(wave1(n))", -inf, ExprOverflow, 0},
        {"wave1(n)+1", nan, ExprOverflow, 0},
        {"sqrt(wave1(n))", inf, ExprOverflow, 0},
        {"sin(wave1(n))", inf, ExprCalculation, 0}, // a domain error of the library comes first
    };
    for (const Case& c : cases) {
        ExpressionCapture source(kExpressionFrames);
        source.values[static_cast<size_t>(kN)] = c.sample;
        double value = -1;
        EXPECT_EQ(Evaluate(c.text, value, nullptr, &source), c.result) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << c.text;
    }
}

TEST(ExpressionHostileInput, StaysBoundedAndAnswers)
{
    double value = 0;
    std::string sum = "1";
    for (int i = 1; i < 50000; ++i)
        sum += "+1";
    ASSERT_GE(sum.size(), 99999u);
    ASSERT_EQ(Evaluate(sum, value), ExprDone);
    EXPECT_EQ(value, 50000.0);

    const std::string nested = std::string(10000, '(') + "1" + std::string(10000, ')');
    ASSERT_EQ(Evaluate(nested, value), ExprDone);
    EXPECT_EQ(value, 1.0);

    int offset = 0;
    const std::string open = std::string(10000, '(') + "1";
    EXPECT_EQ(Evaluate(open, value, &offset), ExprMissingClose);
    EXPECT_EQ(offset, 10001);
    const std::string negations(100000, '-');
    EXPECT_EQ(Evaluate(negations, value, &offset), ExprSyntax);
    EXPECT_EQ(offset, 1);
    EXPECT_EQ(Evaluate(std::string(100000, 'a'), value, &offset), ExprSyntax);
    EXPECT_EQ(Evaluate(std::string("1+\0+2", 5), value, &offset), ExprMissingOperand); // a NUL ends the text
}

TEST(ExpressionMessages, EveryCodeHasItsText)
{
    EXPECT_STREQ(ExpressionResultText(0), "已完成。");
    EXPECT_STREQ(ExpressionResultText(7), "除数为零。");
    EXPECT_STREQ(ExpressionResultText(13), "应用于“wave#”的数值不存在。");
    EXPECT_STREQ(ExpressionResultText(16), "无法访问或准备声音。");
    EXPECT_STREQ(ExpressionResultText(99), ExpressionResultText(16));
}

} // namespace
