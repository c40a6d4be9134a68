// The driver model without FUSE: its tree, registers, sample delivery and
// pace, and the verdict over a run.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "sim/sim_model.h"

using namespace sim;

// Three input nodes, of which event1 and event2 share the name orv_ges. Only event1 has its flag
// set, and it is the node the tree test expects to be refused with EACCES. Registers 0 and 1 start
// at 0x3 and 0x22.
static device_config standard()
{
    device_config c;
    c.nodes = {{"event0", "sim-power", false}, {"event1", "orv_ges", true}, {"event2", "orv_ges", false}};
    c.registers = {{0, 0x3}, {1, 0x22}};
    return c;
}

// Builds a reader from inline text. A parse failure fails the calling test with the reader's
// message, but the reader is still returned and the test goes on.
static trace_reader trace_of(const std::string &text)
{
    trace_reader r;
    std::string error;
    EXPECT_TRUE(r.open_text(text, error)) << error;
    return r;
}

TEST(ModelTree, LayoutsPutTheAttributesWhereDiscoveryLooks)
{
    const std::string dev = "/sys/class/input/event2/device/";
    const std::string plat = "/sys/devices/platform/als_ps/driver/";
    // Each layout names where enable and recv must appear. The platform layout keeps enable under
    // the device's driver folder but puts recv under the platform driver path.
    struct { attr_layout layout; std::string enable, recv; } cases[] = {
        {attr_layout::driver, dev + "driver/enable", dev + "driver/recv"},
        {attr_layout::device, dev + "enable", dev + "recv"},
        {attr_layout::platform, dev + "driver/enable", plat + "recv"},
    };
    // A fresh model is built for each layout without a trace, since only the tree is inspected.
    for (auto &c : cases) {
        device_config cfg = standard();
        cfg.layout = c.layout;
        driver_model m(cfg, nullptr);
        // The assert stops this case before the pointer is dereferenced on the next line.
        ASSERT_NE(m.lookup(c.enable), nullptr) << c.enable;
        EXPECT_EQ(m.lookup(c.enable)->type, kind::enable);
        ASSERT_NE(m.lookup(c.recv), nullptr) << c.recv;
        EXPECT_EQ(m.lookup(c.recv)->type, kind::recv);
    }
    // With no layout no attribute is created, yet the driver folder still exists as a plain
    // directory.
    device_config none = standard();
    none.layout = attr_layout::none;
    driver_model m(none, nullptr);
    EXPECT_EQ(m.lookup(dev + "driver/enable"), nullptr);
    EXPECT_EQ(m.lookup(dev + "driver")->type, kind::dir);
}

TEST(ModelTree, TheFirstOpenableNodeNamedLikeTheDeviceGetsTheAttributes)
{
    driver_model m(standard(), nullptr);
    EXPECT_EQ(m.lookup("/sys/class/input/event1"), nullptr);  // denied: not the device
    // /dev/input lists every configured node in configuration order, including the one that cannot
    // be opened.
    const node *input = m.lookup("/dev/input");
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->children, (std::vector<std::string>{"event0", "event1", "event2"}));
    // open_error gives a negative errno for a refused open and 0 for an allowed one.
    EXPECT_EQ(m.open_error(*m.lookup("/dev/input/event1")), -EACCES);
    EXPECT_EQ(m.open_error(*m.lookup("/dev/input/event2")), 0);
}

TEST(ModelTree, NameQueryAnswersTheNameCutToTheBuffer)
{
    driver_model m(standard(), nullptr);
    const node &n = *m.lookup("/dev/input/event2");
    // A large enough buffer gets the name with its terminating NUL, eight bytes for orv_ges.
    EXPECT_EQ(m.name_query(n, 0x804f4506), std::string("orv_ges\0", 8));
    EXPECT_EQ(m.name_query(n, 0x80044506), std::string("orv_"));  // 4-byte buffer
    // A different request, or a node other than an input device, gets no answer at all rather than
    // an empty name.
    EXPECT_EQ(m.name_query(n, 0x804f4507), std::nullopt);          // another request
    EXPECT_EQ(m.name_query(*m.lookup("/dev/input"), 0x804f4506), std::nullopt);
}

TEST(ModelSamples, LockstepHandsOutOneSamplePerReadThenRepeatsTheLast)
{
    // Two samples in the trace, numbered from 1.
    trace_reader t = trace_of("1,1,1\n2,2,2\n");
    driver_model m(standard(), &t);
    // The first argument is the time of the read in seconds and the second is the reading process
    // id, which feeds reads_by_pid.
    code_answer a = m.read_code(0, 7);
    // Each value is right-aligned in five columns and the line ends in a newline.
    EXPECT_EQ(a.text, "    1,    1,    1\n");
    EXPECT_EQ(a.sample, 1u);
    EXPECT_FALSE(a.last_reached);
    a = m.read_code(0, 7);
    EXPECT_EQ(a.sample, 2u);
    // last_reached turns true on the read that first delivers the final sample.
    EXPECT_TRUE(a.last_reached);
    a = m.read_code(0, 8);
    EXPECT_EQ(a.sample, 2u);
    EXPECT_FALSE(a.last_reached);  // reported once only
    // code_reads counts every read, three here, while reads_by_pid splits them into 2 for pid 7
    // and 1 for pid 8.
    EXPECT_EQ(m.code_reads(), 3u);
    EXPECT_EQ(m.reads_by_pid().at(7), 2u);
    EXPECT_EQ(m.reads_by_pid().at(8), 1u);
}

TEST(ModelSamples, WithoutATraceTheAnswerIsAConstantRestingSample)
{
    driver_model m(standard(), nullptr);
    code_answer a = m.read_code(0, 1);
    EXPECT_EQ(a.text, "    0,    0,    0\n");
    // The empty sample number tells a resting answer apart from a trace sample.
    EXPECT_FALSE(a.sample.has_value());
}

TEST(ModelSamples, FailingReadsCarryTheirErrno)
{
    // A fail line is a sample in its own right. The first read gets its errno and the second gets
    // sample 2 with error 0.
    trace_reader t = trace_of("fail EAGAIN\n1,2,3\n");
    driver_model m(standard(), &t);
    EXPECT_EQ(m.read_code(0, 1).error, EAGAIN);
    EXPECT_EQ(m.read_code(0, 1).error, 0);
}

TEST(ModelSamples, DirectivesArriveWithTheSampleTheyPrecede)
{
    // The file directive sits between samples 1 and 2, so it is delivered with sample 2 only.
    trace_reader t = trace_of("1,0,0\nfile tilt_para \"2000\\n\"\n2,0,0\n");
    driver_model m(standard(), &t);
    EXPECT_TRUE(m.read_code(0, 1).directives.empty());
    code_answer a = m.read_code(0, 1);
    ASSERT_EQ(a.directives.size(), 1u);
    EXPECT_EQ(a.directives[0].name, "tilt_para");
    // The third read is past the trace's end and repeats sample 2, without its directive.
    EXPECT_TRUE(m.read_code(0, 1).directives.empty());
}

TEST(ModelPace, AnEarlyReadWaitsForItsSample)
{
    trace_reader t = trace_of("1,0,0\n2,0,0\n3,0,0\n4,0,0\n");
    device_config cfg = standard();
    // At 100 Hz samples are 0.01 s apart, counted from the first read.
    cfg.rate_hz = 100;
    driver_model m(cfg, &t);
    code_answer a = m.read_code(10.0, 1);  // the first read starts the clock
    EXPECT_EQ(a.sample, 1u);
    // For an early read, due is the sample's production time, start + (n - 1) x 0.01. That makes
    // 10.01 for sample 2 and 10.02 for sample 3.
    EXPECT_DOUBLE_EQ(a.due, 10.0);
    a = m.read_code(10.001, 1);  // sample 2 is produced at 10.01
    EXPECT_EQ(a.sample, 2u);
    EXPECT_NEAR(a.due, 10.01, 1e-9);
    a = m.read_code(10.0101, 1);  // no sample is taken twice
    EXPECT_EQ(a.sample, 3u);
    EXPECT_NEAR(a.due, 10.02, 1e-9);
}

TEST(ModelPace, ALateReadTakesTheNewestSample)
{
    trace_reader t = trace_of("1,0,0\n2,0,0\n3,0,0\n4,0,0\n5,0,0\n6,0,0\n");
    device_config cfg = standard();
    cfg.rate_hz = 100;
    driver_model m(cfg, &t);
    m.read_code(0, 1);
    // At 0.0351 the samples up to 1 + floor(0.0351 / 0.01) = 4 exist. Sample 4 is therefore handed
    // out at once, and due equals the read time.
    code_answer a = m.read_code(0.0351, 1);  // samples 2 to 4 went by
    EXPECT_EQ(a.sample, 4u);
    EXPECT_DOUBLE_EQ(a.due, 0.0351);
    a = m.read_code(5.0, 1);  // long past the end: the last, once
    // The trace holds six samples, so the sixth is the newest one at time 5.0.
    EXPECT_EQ(a.sample, 6u);
    EXPECT_TRUE(a.last_reached);
}

TEST(ModelRegisters, WritesTakeTheTextUpToTheNulAndReadBackThroughRecv)
{
    driver_model m(standard(), nullptr);
    // Writing a register number to recv selects that register. The bytes after the first NUL are
    // ignored, and effect describes the change in words.
    EXPECT_EQ(m.write(kind::recv, std::string("1\n\0\0\0", 5), 0).effect, "select reg 1");
    // recv reads back the selected register as 0x and four hex digits.
    EXPECT_EQ(m.read_recv(), "0x0022\n");
    // send takes a register and a hex value. result is the number of bytes accepted, here all 5
    // including the NUL.
    write_effect w = m.write(kind::send, std::string("1 31\0", 5), 0);
    EXPECT_EQ(w.result, 5);
    EXPECT_EQ(w.effect, "reg 1 = 0x31");
    EXPECT_EQ(m.read_recv(), "0x0031\n");
    m.write(kind::send, std::string("0 1\n\0", 5), 0);
    EXPECT_EQ(m.registers().at(0), 1u);
    // 0x12345 keeps only its low four hex digits, 0x2345.
    m.write(kind::send, std::string("1 12345\n\0", 9), 0);  // 16 bits kept
    EXPECT_EQ(m.registers().at(1), 0x2345u);
    // registers_at_start keeps the configured values, which the verdict compares against.
    EXPECT_EQ(m.registers_at_start().at(1), 0x22u);
}

TEST(ModelRegisters, AStuckRegisterReadsBackItsValueWhateverIsWritten)
{
    device_config cfg = standard();
    // Register 1 is pinned so that it always reads back 0x31.
    cfg.stuck = {{1, 0x31}};
    driver_model m(cfg, nullptr);
    m.write(kind::send, std::string("1 35\0", 5), 0);
    m.write(kind::recv, std::string("1\n\0\0\0", 5), 0);
    EXPECT_EQ(m.read_recv(), "0x0031\n");
    EXPECT_EQ(m.registers().at(1), 0x35u);  // what was written still counts for the verdict
}

TEST(ModelRegisters, EnableAndGestureCodes)
{
    driver_model m(standard(), nullptr);
    // The sensor starts disabled.
    EXPECT_EQ(m.read_enable(), "0\n");
    EXPECT_EQ(m.write(kind::enable, std::string("1\0", 2), 0).effect, "sensor on");
    EXPECT_TRUE(m.enabled());
    EXPECT_EQ(m.read_enable(), "1\n");
    // A write to the code attribute records a gesture code with the given time, and the NUL
    // padding after the text is ignored.
    m.write(kind::code, std::string("1\n\0\0\0\0\0\0\0\0", 10), 1.5);
    m.write(kind::code, std::string("2\n\0", 3), 2.5);
    m.write(kind::code, std::string("1\n\0", 3), 3.5);
    // gesture_counts tallies by code, while gesture_events keeps every write in order with its
    // time.
    EXPECT_EQ(m.gesture_counts().at(1), 2u);
    EXPECT_EQ(m.gesture_counts().at(2), 1u);
    ASSERT_EQ(m.gesture_events().size(), 3u);
    EXPECT_EQ(m.gesture_events()[1].code, 2u);
    EXPECT_DOUBLE_EQ(m.gesture_events()[1].t, 2.5);
    EXPECT_EQ(m.write(kind::enable, std::string("0\0", 2), 0).effect, "sensor off");
    EXPECT_FALSE(m.enabled());
}

TEST(ModelRegisters, GarbageWritesAreRefusedAndChangeNothing)
{
    driver_model m(standard(), nullptr);
    // Empty text, a non-number and two numbers are each refused with -EINVAL by every one-number
    // attribute.
    for (kind k : {kind::enable, kind::code, kind::recv})
        for (const char *bad : {"", "x", "1 2"})
            EXPECT_EQ(m.write(k, bad, 0).result, -EINVAL) << bad;
    // send needs exactly two numbers, so one or three are refused.
    EXPECT_EQ(m.write(kind::send, "1", 0).result, -EINVAL);
    EXPECT_EQ(m.write(kind::send, "1 2 3", 0).result, -EINVAL);
    // A directory takes no writes.
    EXPECT_EQ(m.write(kind::dir, "1", 0).result, -EINVAL);
    // The refused writes left enable, the registers and the gesture counts as they were.
    EXPECT_FALSE(m.enabled());
    EXPECT_EQ(m.registers(), m.registers_at_start());
    EXPECT_TRUE(m.gesture_counts().empty());
}

// An outcome with only the exit code set, so every other field keeps its default.
static instance_outcome exited(int code)
{
    instance_outcome o;
    o.exit_code = code;
    return o;
}

// An outcome with only the ending signal set.
static instance_outcome signalled(int sig)
{
    instance_outcome o;
    o.signal = sig;
    return o;
}

// Serves as both the start and end registers for runs that leave the registers as they found them.
static const std::map<uint32_t, uint32_t> regs = {{0, 3}, {1, 0x22}};

TEST(Verdict, ACleanRunIsOk)
{
    // judge takes every instance's outcome in order, the registers at start and at end, and
    // whether the sensor was left enabled. A good run has an empty reason.
    verdict v = judge({exited(0)}, regs, regs, false);
    EXPECT_TRUE(v.ok);
    EXPECT_EQ(v.reason, "");
}

TEST(Verdict, EachWayOfEndingBadlyHasItsReason)
{
    instance_outcome init = exited(0);
    init.init_failed = true;
    // Instances are numbered from 1 in the reasons.
    EXPECT_EQ(judge({init}, regs, regs, false).reason, "instance 1: start-up failed (daemon_init failed, exit)");
    EXPECT_EQ(judge({signalled(SIGSEGV)}, regs, regs, false).reason, "instance 1 was ended by SIGSEGV");
    // SIGHUP on the last instance is a failure, since no later instance replaced it.
    EXPECT_EQ(judge({exited(0), signalled(SIGHUP)}, regs, regs, false).reason, "instance 2 was ended by SIGHUP");
    EXPECT_EQ(judge({exited(4)}, regs, regs, false).reason, "instance 1 exited with status 4");
    // A default outcome, with neither an exit code nor a signal, reads as an instance that did not
    // run.
    EXPECT_EQ(judge({instance_outcome{}}, regs, regs, false).reason, "instance 1 did not run");
    EXPECT_EQ(judge({}, regs, regs, false).reason, "no daemon ran");
    EXPECT_EQ(judge({exited(0)}, regs, {{0, 3}, {1, 0x31}}, false).reason, "register 1 ended 0x31, began 0x22");
    // A register absent at the start counts as 0x0 there, so one that appears with value 1 is a
    // change.
    EXPECT_EQ(judge({exited(0)}, regs, {{0, 3}, {1, 0x22}, {5, 1}}, false).reason, "register 5 ended 0x1, began 0x0");
    EXPECT_EQ(judge({exited(0)}, regs, regs, true).reason, "the sensor was left enabled");
    EXPECT_FALSE(judge({exited(0)}, regs, regs, true).ok);
}

TEST(Verdict, AnInstanceReplacedByALaterOneIsNoFailureByItself)
{
    // SIGHUP and SIGKILL are excused on an instance followed by a later one, but SIGTERM is not.
    EXPECT_TRUE(judge({signalled(SIGHUP), exited(0)}, regs, regs, false).ok);
    EXPECT_TRUE(judge({signalled(SIGKILL), signalled(SIGHUP), exited(0)}, regs, regs, false).ok);
    EXPECT_FALSE(judge({signalled(SIGTERM), exited(0)}, regs, regs, false).ok);
    // What it left behind still counts.
    EXPECT_EQ(judge({signalled(SIGHUP), exited(0)}, regs, {{0, 3}, {1, 0x31}}, false).reason,
              "register 1 ended 0x31, began 0x22");
}
