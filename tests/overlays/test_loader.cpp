/*
 * Drives the overlay loader with real shared libraries: a test builds a shard and its manifest
 * into a cache folder, starts the loader, then calls guest addresses and looks at the registers
 * and counters left behind. call_fn gives 1 when the loader took the call and 0 when the address
 * is left to the interpreter. A shard on disk before init_loader is loaded by the first call that
 * needs it; one built later has to be prepared and committed as a publication, or picked up by a
 * rescan. The loader's last message and its counters are shared state that later steps overwrite
 * or add to, so the order of calls and checks inside a test matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "core/memory.h"
#include "core/psx_cycles.h"
#include "exec/psx_dispatch.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_shadow.h"
#include "tests/overlays/loader_fixture.h"

namespace {

std::string last_msg() { return overlay_loader_last_msg(); }

uint64_t native_count() { return overlay_loader_native_dispatches(); }

}  // namespace

// Follows one candidate from valid to stale and back. The registered count covers valid candidates
// only, so it drops to 0 while the RAM word differs, although the library stays loaded.
TEST_F(LoaderTest, RunsNativeCodeOnlyWhileRamHoldsTheCompiledCode) {
    build_good(m_gcc);
    init_loader();
    EXPECT_EQ(overlay_loader_registered_count(), 0) << "shards load on demand";

    ASSERT_EQ(call_fn(), 1) << last_msg();
    EXPECT_EQ(ctx.gpr[2], 15u);
    EXPECT_EQ(ctx.pc, 0x80001234u);
    EXPECT_EQ(overlay_loader_registered_count(), 1);
    EXPECT_EQ(overlay_loader_is_candidate(k_fn & 0x1FFFFFFF), 1);

    // The CPU overwrites the code: the candidate is stale and interpreted.
    psx_write_word(k_fn, 0x24820006u);
    EXPECT_EQ(call_fn(), 0);
    EXPECT_EQ(overlay_loader_registered_count(), 0);
    // The old code comes back: valid again without a reload.
    psx_write_word(k_fn, k_fn_words[0]);
    EXPECT_EQ(call_fn(), 1);
    EXPECT_EQ(ctx.gpr[2], 15u);
    // Four calls were made: the first and the one after the restore ran natively, which gives 2.
    // The write that broke the match is the one invalidation, and the restored word is the one
    // revalidation.
    uint64_t invalidations = 0, revalidations = 0, native = 0;
    overlay_loader_get_counters(nullptr, &invalidations, nullptr, &native, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, &revalidations);
    EXPECT_EQ(invalidations, 1u);
    EXPECT_EQ(revalidations, 1u);
    EXPECT_EQ(native, 2u);
}

TEST_F(LoaderTest, AnAddressWithoutAShardIsRememberedAsAMissUntilTheCacheChanges) {
    init_loader();
    // The second call repeats the first to go through the remembered miss. The commit further down
    // has to clear that memory, or the last call would still return 0.
    EXPECT_EQ(call_fn(), 0);
    EXPECT_EQ(call_fn(), 0);
    // A shard published later is found once the loader has taken it in.
    const std::string lib = build_good(m_gcc);
    OverlayPublication* pub = overlay_loader_prepare_published(lib.c_str());
    ASSERT_NE(pub, nullptr);
    EXPECT_EQ(overlay_loader_commit_published(pub), 1) << last_msg();
    EXPECT_EQ(call_fn(), 1);
}

TEST_F(LoaderTest, RefusesLibrariesThatBreakTheContractAndInterprets) {
    init_loader();
    // One way to break the contract, with the part of the loader's message that must name it.
    struct Case {
        const char* what;
        ShardSource src;
        std::string manifest;  // empty: the matching one
        const char* message;
    };
    // A default ShardSource is a valid library, so each variant below changes a single property
    // and the refusal can only come from that one.
    ShardSource wrong_abi;
    wrong_abi.abi = 20;
    ShardSource no_abi;
    no_abi.abi = -1;
    ShardSource no_init;
    no_init.init = false;
    ShardSource no_flush;
    no_flush.flush = false;
    ShardSource no_func;
    no_func.funcs.clear();
    ShardSource pair_export;
    pair_export.pair_id = 7;
    ShardSource pair_other;
    pair_other.pair_id = 8;
    const std::string good = manifest_for(k_fn, fn_crc());
    // In the last case the manifest is a lone comment line and not an empty string, because an
    // empty string here selects the matching manifest.
    const Case cases[] = {
        {"wrong ABI number", wrong_abi, "", "ABI/flavor mismatch"},
        {"no ABI export", no_abi, "", "ABI/flavor mismatch"},
        {"no overlay_init", no_init, "", "no overlay_init"},
        {"no cycle flush", no_flush, "", "no ABI-v11 cycle flush export"},
        {"missing func_ export", no_func, "", "manifest/export mismatch"},
        {"pair id export without P record", pair_export, "", "DLL/manifest pair mismatch"},
        {"P record without pair id export", ShardSource{}, "P 7\n" + good, "DLL/manifest pair mismatch"},
        {"pair ids differ", pair_other, "P 7\n" + good, "DLL/manifest pair mismatch"},
        {"no manifest function", ShardSource{}, "# nothing\n", "no/empty manifest"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own folder and file name, so no case can meet a library that an
        // earlier one left behind. The nine cases use the digits 0 to 8, which keeps the second
        // half of the name at eight digits.
        const std::string folder = m_gcc + "/pub" + std::to_string(n);
        const std::string lib = build(folder, "00100000_0000000" + std::to_string(n % 10) + ".so", c.src,
                                      c.manifest.empty() ? good : c.manifest);
        ++n;
        OverlayPublication* pub = overlay_loader_prepare_published(lib.c_str());
        // These faults show only at the commit; the preparation still succeeds and returns a
        // publication.
        ASSERT_NE(pub, nullptr) << c.what;
        EXPECT_EQ(overlay_loader_commit_published(pub), 0) << c.what;
        // Checked before call_fn, since a call can load a shard and replace the last message.
        EXPECT_NE(last_msg().find(c.message), std::string::npos) << c.what << ": " << last_msg();
        EXPECT_TRUE(file_exists(lib)) << "refused libraries are never deleted";
        EXPECT_EQ(call_fn(), 0) << c.what;
    }
    EXPECT_EQ(native_count(), 0u);
}

// Takes both ways in, the lazy index and a publication. Flipping the lowest bit of the checksum
// guarantees a mismatch with the code in RAM.
TEST_F(LoaderTest, AManifestChecksumThatRamDoesNotMatchKeepsTheFunctionInterpreted) {
    const std::string lib = build(m_gcc, "00100000_00000001.so", ShardSource{}, manifest_for(k_fn, fn_crc() ^ 1));
    init_loader();
    EXPECT_EQ(call_fn(), 0) << "the lazy index does not offer a shard compiled from other code";
    OverlayPublication* pub = overlay_loader_prepare_published(lib.c_str());
    ASSERT_NE(pub, nullptr);
    // The commit succeeds because library and manifest agree with each other; RAM is compared
    // separately, so the candidate exists but is not counted as registered.
    EXPECT_EQ(overlay_loader_commit_published(pub), 1) << "registered, but stale";
    EXPECT_EQ(overlay_loader_registered_count(), 0);
    EXPECT_EQ(call_fn(), 0);
    EXPECT_EQ(native_count(), 0u);
}

// Here the refusal comes one step earlier than for a broken contract: the preparation returns null
// and there is nothing to commit.
TEST_F(LoaderTest, PublicationsOutsideTheCacheOrUnloadableAreRefusedAtPreparation) {
    init_loader();
    const std::string outside = m_dir.file("elsewhere");
    const std::string lib = build_good(outside);
    EXPECT_EQ(overlay_loader_prepare_published(lib.c_str()), nullptr) << "outside the cache root";

    // A shard-named link inside the cache that leads outside it.
    const std::string link = m_gcc + "/00100000_00000002.so";
    ASSERT_EQ(symlink(lib.c_str(), link.c_str()), 0);
    EXPECT_EQ(overlay_loader_prepare_published(link.c_str()), nullptr) << "reached through a link";

    // A truncated library.
    const std::string good = build_good(m_gcc + "/t");
    const std::string bytes = read_file(good);
    const std::string cut = m_gcc + "/t/00100000_00000003.so";
    // A third of the file keeps its beginning but loses the rest, so it exists and can be read,
    // yet cannot be loaded.
    ASSERT_TRUE(write_file(cut, bytes.substr(0, bytes.size() / 3)));
    EXPECT_EQ(overlay_loader_prepare_published(cut.c_str()), nullptr) << "truncated";
    EXPECT_EQ(call_fn(), 0);
}

// The .ok file marks a finished preflight. It must be missing after a scan that rejected its only
// library, and present after one that kept a library.
TEST_F(LoaderTest, PreflightDropsStaleLibrariesAndProbesAgainAtTheNextScan) {
    ShardSource stale;
    stale.abi = 20;
    build(m_gcc, "00100000_00000001.so", stale, manifest_for(k_fn, fn_crc()));
    init_loader();
    EXPECT_NE(last_msg().find("abi preflight: rejected 1 stale DLL(s), kept 0"), std::string::npos) << last_msg();
    EXPECT_FALSE(file_exists(m_gcc + "/.abi_00000015.ok"));
    EXPECT_EQ(call_fn(), 0);

    build_good(m_gcc, "00100000_00000002.so");
    // Removes the rejected library so that the second scan meets only the good one. The rescan
    // must also forget the miss that the call above has just caused.
    unlink((m_gcc + "/00100000_00000001.so").c_str());
    overlay_loader_rescan();
    EXPECT_TRUE(file_exists(m_gcc + "/.abi_00000015.ok"));
    EXPECT_EQ(call_fn(), 1) << last_msg();
}

TEST_F(LoaderTest, GccCodeIsPreferredOverTccCodeForOneRegion) {
    ShardSource tcc;
    tcc.funcs = {{k_fn, k_body_wrong_reg}};  // would leave its mark in v1
    // Both shards carry the same file name, address and checksum and differ only in their cache
    // folder, so either would be valid. A zero in v1 afterwards shows that the tcc body never ran.
    build(m_tcc, "00100000_00000001.so", tcc, manifest_for(k_fn, fn_crc()));
    build_good(m_gcc);
    init_loader();
    ASSERT_EQ(call_fn(), 1);
    EXPECT_EQ(ctx.gpr[2], 15u);
    EXPECT_EQ(ctx.gpr[3], 0u);
}

TEST_F(LoaderTest, AStoreIntoTheRunningFunctionsCodeBlacklistsIt) {
    ShardSource selfmod;
    selfmod.funcs = {{k_fn, k_body_selfmod}};
    build(m_gcc, "00100000_00000001.so", selfmod, manifest_for(k_fn, fn_crc()));
    init_loader();
    // The call still counts as native, because the store happens while the function is already
    // running. The write address lies 8 bytes past the entry, in the third code word.
    ASSERT_EQ(call_fn(), 1);
    EXPECT_EQ(last_msg(), "blacklist self-mod entry 0x00100000 (write 0x00100008)");
    // Even with the original code back, a blacklisted function stays interpreted.
    poke(k_fn, {k_fn_words[0], k_fn_words[1], k_fn_words[2]});
    EXPECT_EQ(call_fn(), 0);
    EXPECT_EQ(overlay_loader_registered_count(), 0);
}

// Covers two separate ways to hold native code back: the global switch, which counts a would-be
// run, and the block list for single addresses, which counts hits.
TEST_F(LoaderTest, NativeExecutionOffCountsWhatWouldHaveRun) {
    build_good(m_gcc);
    init_loader();
    overlay_loader_set_native_exec(0);
    EXPECT_EQ(call_fn(), 0);
    char dump[512];
    overlay_loader_dump_native_ring(dump, sizeof dump);
    EXPECT_NE(std::string(dump).find("\"native_exec\":0,\"calls_total\":0,\"would_run\":1"), std::string::npos) << dump;
    // The switch goes back on first, so that the next 0 can only come from the block list.
    overlay_loader_set_native_exec(1);
    EXPECT_EQ(overlay_loader_native_block_add(k_fn), 1);
    EXPECT_EQ(call_fn(), 0);
    EXPECT_EQ(overlay_loader_native_block_hits(), 1u);
}

// In diff mode a call gives 1 although the interpreter's result is the one kept, so the registers,
// not the return value, show whose run stands.
TEST_F(LoaderTest, ShadowDiffDisablesAShardThatWritesTheWrongRegister) {
    ShardSource wrong;
    wrong.funcs = {{k_fn, k_body_wrong_reg}};
    build(m_gcc, "00100000_00000001.so", wrong, manifest_for(k_fn, fn_crc()));
    init_loader();
    overlay_loader_set_diff_mode(1);
    ASSERT_EQ(call_fn(), 1) << "the interpreted run stands";
    EXPECT_EQ(ctx.gpr[2], 15u);
    EXPECT_EQ(ctx.gpr[3], 0u);
    ASSERT_EQ(overlay_shadow_divergence_count(), 1);
    const OverlayShadowDivergence& d = *overlay_shadow_divergence(0);
    EXPECT_EQ(d.kind, SHADOW_DIV_GPR);
    // The shard puts its sum in v1 and leaves v0 at 0, while the interpreter gets 10 + 5 = 15 in
    // v0. Both registers differ, but a single record is kept and it names register 2.
    EXPECT_EQ(d.reg, 2);
    EXPECT_EQ(d.native_value, 0u);
    EXPECT_EQ(d.interp_value, 15u);
    // From now on the function is interpreted.
    EXPECT_EQ(call_fn(), 0);
    EXPECT_EQ(native_count(), 0u);
}

// The native replay runs on a copy, on a replay clock, with interrupts held
// back; whatever it changes on the way goes back before the comparison, so the
// machine goes on from the interpreted run alone.
TEST_F(LoaderTest, ShadowDiffLeavesTheMachineAsTheInterpretedRunLeftIt) {
    // Both pass a check point, where the replay counts itself as held back.
    struct Case {
        const char* body;
        // The first difference the comparison is expected to report for this body.
        int kind;
    } cases[] = {
        {"((void (*)(Ctx*))callbacks[1])(c); c->gpr[3] = c->gpr[4] + 5; c->pc = c->gpr[31];", SHADOW_DIV_GPR},
        // The right registers, but none of the interpreter's cycles charged.
        {"((void (*)(Ctx*))callbacks[1])(c); c->gpr[2] = c->gpr[4] + 5; c->pc = c->gpr[31];", SHADOW_DIV_CYCLES},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // A library of its own for each case: one loaded before is not reused.
        overlay_loader_reset();
        // The reset is followed by a fresh installation of the hooks, before the loader is started
        // again for this round.
        overlay_loader_hooks_install();
        // Names the library of the round before, since n goes up only in the build below. In the
        // first round there is no such file and the unlink does nothing.
        const std::string old = m_gcc + "/00100000_0000000" + std::to_string(n) + ".so";
        unlink(old.c_str());
        ShardSource src;
        src.funcs = {{k_fn, c.body}};
        build(m_gcc, "00100000_0000000" + std::to_string(++n) + ".so", src, manifest_for(k_fn, fn_crc()));
        init_loader();
        // Starts with the hold off, so that the checks at the end can tell whether the one forced
        // for the shadow run was lifted again.
        overlay_loader_set_irq_suppress(0, 0);
        overlay_loader_set_diff_mode(1);

        const uint64_t before = psx_get_cycle_count();
        ASSERT_EQ(call_fn(), 1) << last_msg();
        EXPECT_EQ(ctx.gpr[2], 15u);
        EXPECT_EQ(ctx.gpr[3], 0u);
        ASSERT_EQ(overlay_shadow_divergence_count(), 1);
        const OverlayShadowDivergence& d = *overlay_shadow_divergence(0);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_GT(d.interp_cycles, 0);
        // If the replay charged the machine's clock as well, the difference would exceed the
        // interpreter's cycles.
        EXPECT_EQ(int64_t(psx_get_cycle_count() - before), d.interp_cycles)
            << "the replay's cycles stay on its own clock";
        // Start values the loader should not report here, so an output left unwritten fails the
        // checks.
        int on = -1;
        uint64_t suppressed = 99;
        overlay_loader_get_irq_suppress(&on, nullptr, &suppressed);
        EXPECT_EQ(on, 0) << "the hold forced for the shadow run is lifted";
        EXPECT_EQ(suppressed, 0u) << "the replay's held-back check is not counted";
        EXPECT_EQ(overlay_loader_get_native_exec(), 1);
        overlay_loader_set_diff_mode(0);
    }
}

// The body copies the pc word it receives into register 5, which makes the entry state visible: 0
// at the entry, and the address itself when resumed at the second instruction.
TEST_F(LoaderTest, InteriorAddressesRunNativelyWithThePcWordSetInContinuationMode) {
    ShardSource src;
    src.funcs = {{k_fn, k_body_note_pc}};
    build(m_gcc, "00100000_00000001.so", src, manifest_for(k_fn, fn_crc()));
    init_loader();
    g_psx_cps_mode = 1;
    ASSERT_EQ(call_fn(), 1);
    EXPECT_EQ(ctx.gpr[5], 0u) << "entered at its entry, the pc word is passed unchanged";
    ASSERT_EQ(call_fn(k_fn + 4), 1);
    EXPECT_EQ(ctx.gpr[5], k_fn + 4);
    g_psx_cps_mode = 0;
    EXPECT_EQ(call_fn(k_fn + 4), 0) << "without continuation mode only entries run natively";
}

// The body reports that it cannot continue from the given address. The loader must then return 0,
// leave the native count alone and record the function as the owner of one bad entry.
TEST_F(LoaderTest, AFunctionThatCannotResumeLeavesTheAddressToTheInterpreter) {
    ShardSource src;
    src.funcs = {{k_fn, k_body_bad_entry}};
    build(m_gcc, "00100000_00000001.so", src, manifest_for(k_fn, fn_crc()));
    init_loader();
    EXPECT_EQ(call_fn(), 0);
    EXPECT_EQ(native_count(), 0u);
    uint32_t owner = 0;
    uint64_t count = 0;
    overlay_loader_bad_entry_stats(&owner, nullptr, &count);
    EXPECT_EQ(owner, k_fn);
    EXPECT_EQ(count, 1u);
}

TEST_F(LoaderTest, TheInterpretersDirectCallDefersInterruptChecksOfNativeCode) {
    ShardSource src;
    src.funcs = {{k_fn, k_body_check_point}};
    build(m_gcc, "00100000_00000001.so", src, manifest_for(k_fn, fn_crc()));
    init_loader();
    ASSERT_EQ(call_fn(), 1) << "loads the shard";
    // The direct call does not go through call_fn, so the return address has to be set by hand.
    ctx.gpr[31] = 0x80001234u;
    ASSERT_EQ(overlay_loader_call_native(&ctx, k_fn), 1);
    // Back at 0 once the call has returned; a depth left above 0 would make later checks look as
    // if they were still inside the interpreter's call.
    EXPECT_EQ(overlay_loader_call_unit_depth(), 0);
    uint64_t unit = 0, none = 0;
    overlay_loader_get_ci_skip_diag(&unit, nullptr, &none, nullptr, nullptr, nullptr);
    // The body passes one check point per run. The run through call_fn gave the count for nothing
    // pending, and the direct call gave the deferred one.
    EXPECT_EQ(unit, 1u) << "inside the interpreter's call";
    EXPECT_EQ(none, 1u) << "a dispatch checks; nothing was pending";
    EXPECT_EQ(overlay_loader_call_native(&ctx, k_fn + 4), 0) << "not an entry";
}

// The reverse of a manifest record without its export, which refuses the whole library. Here the
// library loads, the recorded function runs, and the extra address stays with the interpreter.
TEST_F(LoaderTest, AnExportWithoutAManifestRecordIsOnlyCounted) {
    ShardSource extra;
    extra.funcs.push_back({0x80100100u, k_body_add5});
    build(m_gcc, "00100000_00000001.so", extra, manifest_for(k_fn, fn_crc()));
    init_loader();
    ASSERT_EQ(call_fn(), 1) << last_msg();
    EXPECT_NE(last_msg().find("-> 1 candidates (1 no-manifest)"), std::string::npos) << last_msg();
    EXPECT_EQ(call_fn(0x80100100u), 0);
}

TEST_F(LoaderTest, WithARateLimitOnlyEveryNthCheckPointGoesOnToTheCheck) {
    init_loader();
    overlay_loader_set_irq_suppress(1, 4);
    // With a limit of 4, calls 4 and 8 go on to the check and the other six are held back. Both
    // counters must agree on that 6.
    for (int i = 0; i < 8; ++i) overlay_ci_wrapper(&ctx);
    uint64_t suppressed = 0, none = 0;
    overlay_loader_get_ci_skip_diag(nullptr, &suppressed, &none, nullptr, nullptr, nullptr);
    EXPECT_EQ(suppressed, 6u);
    EXPECT_EQ(none, 2u) << "the fourth and the eighth found nothing pending";
    uint64_t counted = 0;
    overlay_loader_get_irq_suppress(nullptr, nullptr, &counted);
    EXPECT_EQ(counted, 6u);
}

// The log keeps the last 65536 records. After 70000 entries the first 70000 - 65536 = 4464 are
// overwritten, so the file runs from number 4464 to 69999.
TEST_F(LoaderTest, TheFingerprintFileHoldsTheLastRecordsOldestFirst) {
    OverlayRegsSnap in{};
    for (uint32_t i = 0; i < 70000; ++i) {
        ctx.gpr[2] = i;
        overlay_fp_log(k_fn, &in, &ctx, 1);
    }
    const std::string path = m_dir.file("fp.json");
    EXPECT_EQ(overlay_loader_write_fp_file(path.c_str()), 65536);
    const std::string text = read_file(path);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check.
    EXPECT_EQ(text.rfind("[{\"seq\":4464,", 0), 0u) << text.substr(0, 40);
    EXPECT_NE(text.find("{\"seq\":69999,"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 3), "}]\n");
}

// Outside RAM nothing can be loaded, but the address is tried like any other:
// its region is listed among the checked ones, and the page lists of RAM are
// not consulted for it.
TEST_F(LoaderTest, AnAddressOutsideRamIsCheckedAndLoadsNothing) {
    const std::string lib = build_good(m_gcc);
    init_loader();
    // With the segment bits masked off these become 0x00300000, 0x1F800100 and 0x1FC00180. The
    // region list below holds them with the low bits cleared as well, for example 0x1FC00000 for
    // the last.
    for (const uint32_t address : {0x80300000u, 0x9F800100u, 0xBFC00180u}) {
        EXPECT_EQ(call_fn(address), 0) << std::hex << address;
    }
    EXPECT_EQ(call_fn(), 1) << "RAM's own shard still loads";
    uint32_t regions[8] = {};
    int checked = 0, copied = 0;
    overlay_loader_get_status(nullptr, nullptr, &checked, nullptr, 0, nullptr, 0, regions, 8, &copied, nullptr,
                              nullptr);
    // Three outside addresses and the RAM function make four regions, listed in the order they
    // were first tried. The array has room for eight, so nothing is cut off.
    ASSERT_EQ(copied, 4);
    EXPECT_EQ(regions[0], 0x00300000u);
    EXPECT_EQ(regions[1], 0x1F800000u);
    EXPECT_EQ(regions[2], 0x1FC00000u);
    EXPECT_EQ(regions[3], k_fn & 0x1FFFFFFFu);
}
