// The model PC against the machine: a program that makes every kind of
// access, run on the machine directly and as a DOS program on the PC, must
// leave the same frames, speaker log and output; and what no DOS PC gives
// a program (wide video accesses, 16-bit limits passed, unknown services)
// ends the run with the reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/pc_run.h"
#include "host/emulated_pc/dos_load.h"
#include "support/read_bytes.h"

namespace marquee::dos_test {
namespace {

const std::string k_fixtures = MARQUEE_DOS_FIXTURES_DIR;

std::vector<uint8_t> fixture_exe(const std::string& name) {
  const std::vector<uint8_t> image = testing::read_bytes(k_fixtures + "/" + name + ".bin");
  EXPECT_FALSE(image.empty()) << name;
  return mz_program(image);
}

// host_tour.S, in the machine's own calls.
void host_tour(hw::Machine& m) {
  m.set_video_mode(0x13);
  m.out8(0x3C8, 0);
  for (int i = 0; i < 3; ++i) m.out8(0x3C9, 0x3F);
  for (int i = 0; i < 255; ++i)
    for (const int c : {0x10, 0x20, 0x30}) m.out8(0x3C9, static_cast<uint8_t>(c));
  m.out8(0x3C7, 0);
  for (int i = 0; i < 6; ++i) m.in8(0x3C9);
  m.out8(0x3C4, 0x02);
  m.out8(0x3C5, 0x0F);
  m.out8(0x43, 0xB6);
  m.out8(0x42, 0x34);
  m.out8(0x42, 0x12);
  const hw::TickHandler old = m.get_tick_handler();
  m.set_tick_handler({[](void* machine) {
                        auto& mm = *static_cast<hw::Machine*>(machine);
                        mm.out8(0x61, static_cast<uint8_t>(mm.in8(0x61) ^ 3));
                      },
                      &m});
  uint32_t di = 0;
  for (int bp = 40; bp > 0; --bp) {
    m.wait_retrace();
    for (int i = 0; i < 320; ++i)
      m.write_video(hw::k_graphics_window + di++, static_cast<uint8_t>(bp));
    m.read_video(hw::k_graphics_window + di - 1);
    m.disable_interrupts();
    m.read_tick_count();
    if (bp % 4 == 0) m.wait_retrace();
    m.enable_interrupts();
    if (bp % 8 == 0) m.wait_tick_change();
    if (m.key_waiting()) {
      m.read_key();
      break;
    }
  }
  for (int bp = 4; bp > 0; --bp) {
    m.wait_retrace();
    for (uint32_t i = 0; i < 36000; ++i)
      m.write_video(hw::k_graphics_window + i, static_cast<uint8_t>(bp + 0x20));
  }
  m.out8(0x61, static_cast<uint8_t>(m.in8(0x61) & 0xFC));
  m.set_tick_handler(old);
  m.set_video_mode(0x03);
  m.write_char('O');
  m.write_char('K');
  m.exit_program(7);
}

TEST(EmulatedPc, RunsAProgramExactlyAsTheMachineDoes) {
  const std::vector<uint8_t> exe = fixture_exe("host_tour");
  for (const RunPlan& plan : {RunPlan{}, RunPlan{{}, {12}, 0}, RunPlan{{}, {0}, 1573039}}) {
    const RunOutputs expected = run_on_machine(host_tour, plan);
    RunOutputs actual;
    emulated_pc::PcReport report;
    std::string error;
    ASSERT_TRUE(run_on_pc(exe, {}, plan, actual, report, error)) << error;
    EXPECT_EQ(report.fault, "");
    EXPECT_EQ(first_difference(expected, actual), "");
    EXPECT_TRUE(actual.ended);
    EXPECT_EQ(actual.exit_code, 7);
    // The tune's handler ran on the second CPU, and counted.
    EXPECT_GT(report.handler_instructions, 0u);
    ASSERT_TRUE(report.first_port_access.has_value());
    EXPECT_LT(*report.first_port_access, *report.first_video_access);
  }
  // The keyless run sleeps through ticks and toggles the speaker in them.
  const RunOutputs keyless = run_on_machine(host_tour, {});
  EXPECT_GT(std::count(keyless.speaker_log.begin(), keyless.speaker_log.end(), '\n'), 4);
}

TEST(EmulatedPc, CountsEachRepeatedIterationAsOneInstruction) {
  // mov cx,5; rep stosb (to ordinary memory); mov ax,4C00h; int 21h
  const std::vector<uint8_t> image = {0xB9, 0x05, 0x00, 0xF3, 0xAA, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
  RunOutputs outputs;
  emulated_pc::PcReport report;
  std::string error;
  ASSERT_TRUE(run_on_pc(mz_program(image, 0x0100), {}, {}, outputs, report, error)) << error;
  EXPECT_EQ(report.fault, "");
  EXPECT_EQ(report.instructions, 1u + 5u + 1u + 1u);
}

TEST(EmulatedPc, AWrongPortOrderChangesTheRun) {
  // The fourth write is the DAC's third component of entry 0: written after
  // the first component of entry 1, entry 0 takes the wrong colour.
  const std::vector<uint8_t> exe = fixture_exe("host_tour");
  const RunOutputs expected = run_on_machine(host_tour, {});
  emulated_pc::PcSetup broken;
  broken.late_port_write = 3;
  RunOutputs actual;
  emulated_pc::PcReport report;
  std::string error;
  ASSERT_TRUE(run_on_pc(exe, broken, {}, actual, report, error)) << error;
  EXPECT_EQ(report.fault, "");
  EXPECT_NE(first_difference(expected, actual).find("frame 1 differs in the DAC"),
            std::string::npos)
      << first_difference(expected, actual);
}

struct Fault {
  const char* what;
  std::vector<uint8_t> image;
  const char* message;
};

TEST(EmulatedPc, FaultsWhatNoDosPcAllows) {
  const uint8_t exit[] = {0xB8, 0x00, 0x4C, 0xCD, 0x21};
  const std::vector<Fault> faults = {
      // mov ax,A000h; mov es,ax; mov word es:[0],0707h
      {"a word written to video memory",
       {0xB8, 0x00, 0xA0, 0x8E, 0xC0, 0x26, 0xC7, 0x06, 0x00, 0x00, 0x07, 0x07},
       "2-byte write to video memory at A0000h, at 0810:0005"},
      // mov ax,A000h; mov es,ax; mov ax,es:[0]
      {"a word read from video memory",
       {0xB8, 0x00, 0xA0, 0x8E, 0xC0, 0x26, 0xA1, 0x00, 0x00},
       "2-byte read of video memory"},
      // mov esi,20000h; mov al,[esi]
      {"a 32-bit offset before the trip",
       {0x66, 0xBE, 0x00, 0x00, 0x02, 0x00, 0x67, 0x8A, 0x06},
       "past 64 KiB of its segment before the trip to protected mode"},
      // mov ax,2800h; mov fs,ax; mov esi,20000h; mov al,[esi]: DS's limit
      // is passed even though FS's segment holds the address
      {"a 32-bit offset through DS into FS's segment",
       {0xB8, 0x00, 0x28, 0x8E, 0xE0, 0x66, 0xBE, 0x00, 0x00, 0x02, 0x00, 0x67, 0x8A, 0x06},
       "past 64 KiB of its segment before the trip to protected mode"},
      // mov ah,30h; int 21h
      {"a DOS service the show's PC lacks", {0xB4, 0x30, 0xCD, 0x21}, "int 21h AX=3000h"},
      // int 13h
      {"a BIOS the show's PC lacks", {0xCD, 0x13}, "int 13h"},
      // cli; hlt
      {"a halt that never wakes", {0xFA, 0xF4}, "hlt with interrupts disabled"},
      // xor ax,ax; mov ds,ax; mov byte [70h],0
      {"a write to the interrupt table",
       {0x31, 0xC0, 0x8E, 0xD8, 0xC6, 0x06, 0x70, 0x00, 0x00},
       "the interrupt table or the BIOS data"},
      // xorps xmm0,xmm0: no 386 has it (the engine runs cmov on any CPU
      // model: the player's disassembly test is what keeps that out)
      {"an SSE instruction", {0x0F, 0x57, 0xC0}, "Invalid instruction"},
      // jmp $: no time passes on the model, no key could ever come
      {"a loop that never touches the PC", {0xEB, 0xFE}, "100000 instructions without touching"},
  };
  for (const Fault& f : faults) {
    std::vector<uint8_t> image = f.image;
    image.insert(image.end(), std::begin(exit), std::end(exit));
    RunOutputs outputs;
    emulated_pc::PcReport report;
    std::string error;
    emulated_pc::PcSetup setup;
    setup.hang_instructions = 100000;
    ASSERT_TRUE(run_on_pc(mz_program(image, 0x0100), setup, {}, outputs, report, error)) << error;
    EXPECT_NE(report.fault.find(f.message), std::string::npos) << f.what << ": " << report.fault;
    EXPECT_FALSE(outputs.ended) << f.what;
  }
}

TEST(EmulatedPc, FaultsAHandlerThatChangesARegister) {
  RunOutputs outputs;
  emulated_pc::PcReport report;
  std::string error;
  ASSERT_TRUE(run_on_pc(fixture_exe("bad_handler"), {}, {}, outputs, report, error)) << error;
  EXPECT_EQ(report.fault, "the tick handler changed EAX");
}

// The probes answered at the link map's labels, and the trip to protected
// mode that lifts the 64 KiB limit.
TEST(EmulatedPc, AnswersTheProbesAtTheMapsLabels) {
  const std::vector<uint8_t> exe = fixture_exe("refusals");
  const std::string map = testing::read_text(k_fixtures + "/refusals.map");
  emulated_pc::PcSetup setup;
  setup.probe_cpu_offset = emulated_pc::find_map_label(map, "dos_probe_cpu");
  setup.probe_v86_offset = emulated_pc::find_map_label(map, "dos_probe_v86");
  ASSERT_TRUE(setup.probe_cpu_offset && setup.probe_v86_offset);

  struct Case {
    bool older, v86;
    uint8_t exit_code;
    std::string standard_error;
  };
  for (const Case& c : {Case{false, false, 0, ""}, Case{true, false, 1, "needs a 386\r\n"},
                        Case{false, true, 1, "virtual-8086 mode\r\n"}}) {
    emulated_pc::PcSetup pc = setup;
    pc.older_than_386 = c.older;
    pc.virtual_8086 = c.v86;
    RunOutputs outputs;
    emulated_pc::PcReport report;
    std::string error;
    ASSERT_TRUE(run_on_pc(exe, pc, {}, outputs, report, error)) << error;
    EXPECT_EQ(report.fault, "");
    EXPECT_TRUE(outputs.ended);
    EXPECT_EQ(outputs.exit_code, c.exit_code);
    EXPECT_EQ(std::string(report.standard_error.begin(), report.standard_error.end()),
              c.standard_error);
    EXPECT_EQ(report.protected_mode_entered, c.exit_code == 0);
  }
  // An answer asked for with no label to make it at is refused.
  emulated_pc::PcSetup unlabelled;
  unlabelled.virtual_8086 = true;
  std::string error;
  EXPECT_EQ(emulated_pc::EmulatedPc::create(exe, unlabelled, error), nullptr);
  EXPECT_NE(error.find("dos_probe_v86"), std::string::npos) << error;
}

TEST(DosLoad, PlacesTheProgramAsDosDoes) {
  // One relocation: the word at image offset 2 gets the load segment added.
  std::vector<uint8_t> exe = mz_program(std::vector<uint8_t>{0x90, 0x90, 0x34, 0x12, 0xC3});
  exe[6] = 1;    // relocations
  exe[24] = 28;  // table at 28
  exe[28] = 2;   // offset 2, segment 0
  std::vector<uint8_t> memory(0x100000);
  emulated_pc::LoadedProgram loaded;
  std::string error;
  ASSERT_TRUE(emulated_pc::load_dos_program(exe, 0x0800, 0x9000, memory, loaded, error)) << error;
  EXPECT_EQ(loaded.load_segment, 0x0810);
  EXPECT_EQ(loaded.image_bytes, 5u);
  EXPECT_EQ(memory[0x8000], 0xCD);  // PSP: int 20h, then the memory's end
  EXPECT_EQ(memory[0x8002] | memory[0x8003] << 8, 0x9000);
  EXPECT_EQ(memory[0x8102] | memory[0x8103] << 8, 0x1234 + 0x0810);
  EXPECT_EQ(loaded.entry.cs, 0x0810);
  EXPECT_EQ(loaded.entry.ds, 0x0800);
  EXPECT_EQ(loaded.entry.sp, 0xFFFE);

  // Damaged or misfit programs are refused, never read past.
  std::vector<uint8_t> truncated(exe.begin(), exe.end() - 1);
  EXPECT_FALSE(emulated_pc::load_dos_program(truncated, 0x0800, 0x9000, memory, loaded, error));
  std::vector<uint8_t> wild = exe;
  wild[28] = 4;  // the relocated word would end past the image
  EXPECT_FALSE(emulated_pc::load_dos_program(wild, 0x0800, 0x9000, memory, loaded, error));
  EXPECT_FALSE(emulated_pc::load_dos_program(exe, 0x0800, 0x0810, memory, loaded, error));
  EXPECT_FALSE(emulated_pc::load_dos_program(std::vector<uint8_t>{'M', 'Z'}, 0x0800, 0x9000, memory,
                                             loaded, error));
}

TEST(DosLoad, FindsALabelInALinkMap) {
  const std::string map =
      " .text          0x0000000000000000      0x1f3 start.o\n"
      "                0x0000000000000000                _start\n"
      "                0x000000000000004a                dos_probe_cpu\n"
      "                0x0000005b                dos_probe_v86\n"
      "                0x0000000000000070                dos_probe_cpu_end\n"
      " .text._ZN7marquee12compose_bandERNS_4ShowE\n"
      "                0x000027e0      0x596 /build/dos/src_scroll_band_cpp.o\n"
      "                0x000027e0                marquee::compose_band(marquee::Show&)\n"
      "                0x00004a3c                        dos_image_end = .\n";
  EXPECT_EQ(emulated_pc::find_map_label(map, "dos_probe_cpu"), 0x4Au);
  EXPECT_EQ(emulated_pc::find_map_label(map, "dos_probe_v86"), 0x5Bu);
  EXPECT_EQ(emulated_pc::find_map_label(map, "start.o"), std::nullopt);
  EXPECT_EQ(emulated_pc::find_map_label(map, "dos_probe"), std::nullopt);
  // Every symbol, C++ names whole; input sections and assignments are none.
  const std::vector<emulated_pc::MapSymbol> symbols = emulated_pc::map_symbols(map);
  ASSERT_EQ(symbols.size(), 5u);
  EXPECT_EQ(symbols[4].name, "marquee::compose_band(marquee::Show&)");
  EXPECT_EQ(symbols[4].offset, 0x27E0u);
}

}  // namespace
}  // namespace marquee::dos_test
