// Animation packets: cuts and blends, the kept phase, the end of a clip
// that does not loop, requests during a blend, the speed value, the hero's
// crouch blends and actions without clips; evaluation into joints and
// points; the heroes' action choice; the random idles.
#include "demogame/tests/chartest.h"

#include "demogame/spline.h"

#include <functional>
#include <vector>

// Drives the animation code one step at a time on hand-made models and checks the packet, the
// poses and the chosen actions. The packet tests put in a shown action, request another and
// compare times and blend fields after steps of half a frame. The choice tests set a hero's move
// fields and read the action requested by the animate function. The idle tests call the idle
// update frame by frame and look at the requests it leaves. The hero tests write to the global
// player record, so they set it up again before use.
constexpr int LOOPING = ANIM_LOOP | ANIM_SKELETAL, ONE_SHOT = ANIM_SKELETAL;

static AnimPacket Showing(int action, float time)
{
    AnimPacket p = {};
    // With all three actions equal no change is pending, so the first request made by a test is
    // the first change the packet sees.
    p.action = p.old_action = p.new_action = (short)action;
    p.time = time;
    return p;
}

// One update step of the player controller: previous action, then request.
static void Request(CharacterModel *m, AnimPacket *p, int action, float speedval = 0.0f)
{
    // The shown action must be saved as the old one before the request is written. During a blend
    // p->action is still the source, so repeated requests keep naming it as the old action.
    p->old_action = p->action;
    p->new_action = (short)action;
    UpdateAnimPacket(m, p, 0.5f, speedval);
}

TEST(UpdateAnimPacket, StartsABlendOnlyWhenBothEndsAllowOne)
{
    // The numbers of a clip are blend-in, blend-out, speed, flags and length in frames. Run
    // differs from walk only in its blend-out of 4, so the pair shows which side sets the length
    // in each direction.
    HandModel hand(QUENIX, {{ACT_WALK, {6, 6, 1, LOOPING, 31}},
                            {ACT_RUN, {6, 4, 1, LOOPING, 31}},
                            {ACT_SPRINT, {6, 6, 1.5f, LOOPING, 31}},
                            {ACT_LAND, {0, 6, 1, ONE_SHOT, 11}},
                            {ACT_JUMP, {6, 6, 1, ONE_SHOT, 21}},
                            {ACT_SKID, {6, 1, 1, LOOPING, 31}},
                            {ACT_WADE, {6, 6, 1, LOOPING, 41}}});
    struct Case {
        const char *name;
        int from, to;
        bool blends;
        int frames;
        float target_time; // after the first step
    };
    // A step adds 0.5 times the clip's speed. From 7.5 a kept phase gives 8.0, a target started at
    // 1 gives 1.5, and the sprint at speed 1.5 gives 1.75. Where the target has no clip, nothing
    // advances and the time stays at 1.0.
    const Case cases[] = {
        {"into a blend-in of 0 cuts to the start", ACT_WALK, ACT_LAND, false, 0, 1.5f},
        {"equal looping clips keep their phase", ACT_WALK, ACT_RUN, true, 6, 8.0f},
        {"the shorter side sets the length", ACT_RUN, ACT_WALK, true, 4, 8.0f},
        {"another speed starts the target at 1", ACT_WALK, ACT_SPRINT, true, 6, 1.75f},
        {"another length starts the target at 1", ACT_WALK, ACT_WADE, true, 6, 1.5f},
        {"a target that does not loop starts at 1", ACT_WALK, ACT_JUMP, true, 6, 1.5f},
        {"a blend-out of 1 cuts", ACT_SKID, ACT_WALK, false, 0, 1.5f},
        {"no clip for the target cuts", ACT_WALK, ACT_SWIM, false, 0, 1.0f},
        {"no clip for the source cuts", ACT_SWIM, ACT_WALK, false, 0, 1.5f},
        {"the rest pose requested cuts", ACT_WALK, -1, false, 0, 1.0f},
        {"a stray action cuts", ACT_WALK, MAXACTIONS, false, 0, 1.0f},
        {"a stray action left cuts", 100, ACT_WALK, false, 0, 1.5f},
    };
    for (const Case &c : cases) {
        AnimPacket p = Showing(c.from, 7.5f);
        Request(&hand.model, &p, c.to);
        EXPECT_EQ(p.blending != 0, c.blends) << c.name;
        if (c.blends) {
            EXPECT_EQ(p.blend_action1, c.from) << c.name;
            EXPECT_EQ(p.blend_action2, c.to) << c.name;
            EXPECT_EQ(p.blend_frames, c.frames) << c.name;
            EXPECT_EQ(p.action, c.from) << c.name << ": shown until the blend ends";
            // The source clip goes on playing during the blend, from 7.5 to 8.0 in the step that
            // starts it.
            EXPECT_FLOAT_EQ(p.blend_time1, 8.0f) << c.name;
            EXPECT_FLOAT_EQ(p.blend_time2, c.target_time) << c.name;
        } else {
            // A cut shows the new action in the same step, without waiting for another update.
            EXPECT_EQ(p.action, c.to) << c.name;
            EXPECT_FLOAT_EQ(p.time, c.target_time) << c.name;
        }
    }
}

TEST(UpdateAnimPacket, EndsABlendAfterItsFramesAndARequestMadeDuringItWaits)
{
    HandModel hand(QUENIX, {{ACT_WALK, {6, 6, 1, LOOPING, 31}},
                            {ACT_RUN, {6, 6, 1, LOOPING, 31}},
                            {ACT_IDLE, {6, 6, 1, LOOPING, 61}}});
    AnimPacket p = Showing(ACT_WALK, 1.0f);
    Request(&hand.model, &p, ACT_RUN);
    ASSERT_TRUE(p.blending);
    // The idle is asked for again on every step, as a controller would do. The blend must neither
    // restart nor change its target because of it.
    for (int frame = 1; frame < 6; frame++) {
        Request(&hand.model, &p, ACT_IDLE);
        EXPECT_TRUE(p.blending) << "frame " << frame;
        EXPECT_EQ(p.blend_action2, ACT_RUN) << "the idle waits";
    }
    Request(&hand.model, &p, ACT_IDLE);
    EXPECT_FALSE(p.blending) << "six calls";
    EXPECT_EQ(p.action, ACT_RUN);
    // Equal loops share their phase, so the run took over at 1.0 and advanced in all seven calls:
    // the one that started the blend and the six after it.
    EXPECT_FLOAT_EQ(p.time, 1.0f + 7 * 0.5f);
    Request(&hand.model, &p, ACT_IDLE);
    EXPECT_TRUE(p.blending) << "the waiting request now blends";
    EXPECT_EQ(p.blend_action1, ACT_RUN);
    EXPECT_EQ(p.blend_action2, ACT_IDLE);
}

TEST(UpdateAnimPacket, AClipThatDoesNotLoopFinishesOnceAndHolds)
{
    HandModel hand(QUENIX, {{ACT_JUMP, {0, 0, 1, ONE_SHOT, 3}}, {ACT_WALK, {0, 0, 1, LOOPING, 3}},
                            {ACT_LAND, {6, 6, 1, ONE_SHOT, 3}}, {ACT_IDLE, {6, 6, 1, LOOPING, 9}}});
    struct Case {
        const char *name;
        int action;
        std::vector<float> times;
        std::vector<int> finished;
    };
    // A clip of 3 frames runs from time 1 to 3, a length of 2. The one-shot reports its end on the
    // step that reaches 3.0 and then stays there silently. The loop may stand at exactly 3.0 and
    // wraps on the next step, 3.5 - 2 = 1.5, without ever reporting an end.
    const Case cases[] = {
        {"held at the end", ACT_JUMP, {1.5f, 2.0f, 2.5f, 3.0f, 3.0f, 3.0f}, {0, 0, 0, 1, 0, 0}},
        {"a loop wraps by its length", ACT_WALK, {1.5f, 2.0f, 2.5f, 3.0f, 1.5f, 2.0f}, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        AnimPacket p = Showing(c.action, 1.0f);
        for (size_t i = 0; i < c.times.size(); i++) {
            Request(&hand.model, &p, c.action);
            EXPECT_FLOAT_EQ(p.time, c.times[i]) << c.name << " step " << i;
            EXPECT_EQ(p.finished, c.finished[i]) << c.name << " step " << i;
        }
    }
    // A target that does not loop reports its end inside the blend too.
    AnimPacket p = Showing(ACT_IDLE, 1.0f);
    // The target starts at 1 and reaches 3.0 on the fourth call, while the blend of 6 frames is
    // still running. The later zeros show that the end of the blend does not report it a second
    // time.
    std::vector<int> finished;
    for (int i = 0; i < 8; i++) {
        Request(&hand.model, &p, ACT_LAND);
        finished.push_back(p.finished);
    }
    EXPECT_EQ(finished, (std::vector<int>{0, 0, 0, 1, 0, 0, 0, 0}));
}

TEST(UpdateAnimPacket, AClipFollowingTheSpeedValueScalesByTenTimesIt)
{
    HandModel hand(QUENIX, {{ACT_RUN2, {6, 6, 1, LOOPING | ANIM_SPEEDVAL, 31}}, {ACT_RUN, {6, 6, 2, LOOPING, 31}}});
    struct Case {
        int action;
        float speedval, time;
    };
    // With the flag, a step adds 0.5 * 10 * speedval: 0.05 gives 0.25 and 0.4 gives 2.0, while 0
    // freezes the clip. The last row has no flag, so its own speed of 2 counts and the 0.4 is
    // ignored.
    const Case cases[] = {
        {ACT_RUN2, 0.05f, 1.25f}, {ACT_RUN2, 0.0f, 1.0f}, {ACT_RUN2, 0.4f, 3.0f}, {ACT_RUN, 0.4f, 2.0f}};
    for (const Case &c : cases) {
        AnimPacket p = Showing(c.action, 1.0f);
        Request(&hand.model, &p, c.action, c.speedval);
        EXPECT_FLOAT_EQ(p.time, c.time) << c.action << " at " << c.speedval;
    }
}

TEST(UpdateAnimPacket, TheHerosCrouchBlendsStartWhereTheCrouchStands)
{
    struct Case {
        const char *name;
        int from, to;
        int crouch_count, crouch_frames;
        bool hero_in_use;
        float start;
    };
    // With 10 of 30 crouch frames done, the way down starts at 10 and the way up at the mirrored
    // place, 30 - 10 = 20. A crouch of no frames must start at 0 and not divide by it. Without a
    // player in use the ordinary start at 1 applies.
    const Case cases[] = {
        {"a third down", ACT_IDLE, ACT_CROUCHDOWN, 10, 30, true, 10.0f},
        {"a third down, standing up", ACT_CROUCHIDLE, ACT_CROUCHUP, 10, 30, true, 20.0f},
        {"a crouch of no frames", ACT_IDLE, ACT_CROUCHDOWN, 0, 0, true, 0.0f},
        {"without a player in use", ACT_IDLE, ACT_CROUCHDOWN, 10, 30, false, 1.0f},
    };
    for (const Case &c : cases) {
        HandModel hand(VROMP, {{ACT_IDLE, {6, 6, 1, LOOPING, 31}},
                               {ACT_CROUCHIDLE, {6, 6, 1, LOOPING, 31}},
                               {ACT_CROUCHDOWN, {6, 6, 1, ONE_SHOT, 31}},
                               {ACT_CROUCHUP, {6, 6, 1, ONE_SHOT, 31}}});
        // A copy is changed, so the hero's real move table stays as it is for the other tests.
        MoveInfo info = VrompMoveInfo;
        info.crouch_frames = (short)c.crouch_frames;
        memset(player, 0, sizeof *player);
        player->used = c.hero_in_use;
        player->moveinfo = &info;
        player->crouch_count = (short)c.crouch_count;
        AnimPacket p = Showing(c.from, 5.0f);
        Request(&hand.model, &p, c.to);
        ASSERT_TRUE(p.blending) << c.name;
        // The step that starts the blend also advances the target, which adds the 0.5.
        EXPECT_FLOAT_EQ(p.blend_time2, c.start + 0.5f) << c.name;
    }
}

TEST(EvalModelAnim, PosesTheShownActionTheBlendOrTheRestAndFillsPointSlotsByLocator)
{
    InFreshProcess([] {
        StartModels();
        CharacterModel model = {};
        model.obj = LoadModel(StandardModel());
        ASSERT_NE(model.obj, nullptr);
        // The model has no locator 1, so that entry stays null, and its slot in the points is
        // later checked to be untouched.
        for (int k = 0; k < CREATURE_POIS; k++)
            model.pLOCATOR[k] = KhHGobjGetPOI(model.obj, k);
        AnimList entry = {"hand", ACT_WALK, 6, 6, 1, LOOPING, 0xff, 0xff, 0xFFFFFFFFu};
        // Walk and run share one constant clip that lifts by 2, so the pose does not tell them
        // apart. The test therefore reads temp_action and temp_time to see which was evaluated.
        KHANIMDATA *lift = OneSetData(ConstantSet(KHANIMSET_ANIMATED_TRANSLATION, {0, 2, 0, 0, 0, 0, 1, 1, 1}), 31);
        model.anmdata[ACT_WALK] = model.anmdata[ACT_RUN] = lift;
        model.animlist[ACT_WALK] = model.animlist[ACT_RUN] = &entry;
        struct Case {
            const char *name;
            AnimPacket packet;
            int action;
            float time;
        };
        AnimPacket blending = Showing(ACT_WALK, 3.0f);
        blending.blending = 1;
        blending.blend_action1 = ACT_WALK, blending.blend_action2 = ACT_RUN;
        blending.blend_time1 = 3.0f, blending.blend_time2 = 4.0f;
        blending.blend_frame = 2, blending.blend_frames = 6;
        // The same blend aimed at an action without a clip. The source still has one, yet the
        // expected result is the rest pose and not the source alone.
        AnimPacket half_blend = blending;
        half_blend.blend_action2 = ACT_JUMP;
        const Case cases[] = {
            {"an action with a clip", Showing(ACT_WALK, 2.0f), ACT_WALK, 2.0f},
            {"an action without one", Showing(ACT_JUMP, 2.0f), -1, 0},
            {"a stray action", Showing(MAXACTIONS, 2.0f), -1, 0},
            {"a blend", blending, ACT_RUN, 4.0f},
            {"a blend into an action without a clip", half_blend, -1, 0},
        };
        KHMTX world = khmtx_identity;
        world.m[3][0] = 5;
        for (const Case &c : cases) {
            KHMTX joints[3], points[CREATURE_POIS];
            // Cleared to a matrix that no locator would produce, so a slot written by mistake
            // shows up.
            for (KHMTX &m : points)
                m = khmtx_zero;
            AnimPacket packet = c.packet;
            // Starts as a pointer that is not null and is never followed, so finding null
            // afterwards proves that EvalModelAnim wrote it.
            unsigned int **weights = (unsigned int **)&world;
            EvalModelAnim(&model, &packet, &world, joints, &weights, points);
            EXPECT_EQ(weights, nullptr) << c.name << ": no blend-shape clips";
            EXPECT_EQ(temp_action, c.action) << c.name;
            if (c.action != -1) {
                // For the rest pose no time is checked, as it plays no clip.
                EXPECT_FLOAT_EQ(temp_time, c.time) << c.name;
            }
            for (int i : {0, 2}) {
                KHMTX expected;
                KhHGobjPOIMtx(model.obj, i, &world, joints, &expected);
                // The expected matrix comes from the same joints through the same library call, so
                // a comparison of every byte is fair and needs no tolerance.
                EXPECT_EQ(memcmp(&points[i], &expected, sizeof expected), 0) << c.name << ": locator " << i;
            }
            EXPECT_EQ(memcmp(&points[1], &khmtx_zero, sizeof(KHMTX)), 0) << c.name << ": no locator 1, slot untouched";
        }
    });
}

// The move fields of one row and the action each hero is then given.
struct ChoiceCase {
    const char *name;
    // Changes the freshly set up hero, so a row names just the fields that differ from standing
    // still.
    std::function<void(Creature &)> set;
    int vromp, pella;
};

static int Chosen(int character, const ChoiceCase &c, int present = ACT_IDLE)
{
    // A model without clips, so the chosen action depends on the move state and not on which clips
    // exist. It is static because the player record keeps pointing at it after the return.
    static CharacterModel no_clips = {};
    SetUpHero(player, character, &no_clips);
    // The action shown so far is set before the row's own changes, so a row could still replace
    // it. The player is left as the animate function made it, and callers read further fields such
    // as crouch_anim from it.
    player->obj.anim.action = player->obj.anim.old_action = (short)present;
    c.set(*player);
    if (character == VROMP)
        AnimateVROMP(player);
    else
        AnimatePELLA(player);
    return player->obj.anim.new_action;
}

TEST(AnimateHeroes, ChooseTheActionFromTheMoveState)
{
    // Read from the move tables so that the rows follow any tuning of the speeds. Each hero walks
    // at its own speed and runs at the other's; a plain "up to walk speed" limit could not satisfy
    // both rows, because it would need each speed to be the smaller one.
    const float walk0 = VrompMoveInfo.walk_speed, walk1 = PellaMoveInfo.walk_speed;
    auto spin = [](Creature &c) { c.spin = 1, c.spin_count = 0, c.spin_end = 40; };
    // Rows that set several fields fix which one wins: getting up beats a slam, and a slam beats a
    // jump. Where the two columns differ, the second hero often has no such move and falls through
    // to the choice by jump or speed, so hanging and moving gives her a run.
    const ChoiceCase cases[] = {
        {"standing", [](Creature &) {}, ACT_IDLE, ACT_IDLE},
        {"dying with a death action", [](Creature &c) { c.obj.dead = 2, c.obj.death_action = ACT_DROWN; }, ACT_DROWN,
         ACT_DROWN},
        {"a plain death keeps choosing", [](Creature &c) { c.obj.dead = 1; }, ACT_IDLE, ACT_IDLE},
        {"hanging still", [](Creature &c) { c.obj.hang = 1; }, ACT_HANG, ACT_IDLE},
        {"hanging and moving", [](Creature &c) { c.obj.hang = 1, c.obj.input_speed = 0.025f; }, ACT_SWING, ACT_RUN},
        {"hanging with legs up", [](Creature &c) { c.obj.hang = 2; }, ACT_PULL, ACT_IDLE},
        {"getting up", [](Creature &c) { c.getup = 10, c.slam = 3; }, ACT_GETUP, ACT_GETUP},
        {"a super slam", [](Creature &c) { c.slam = 2, c.jump = 1, c.obj.ground = 0; }, ACT_SUPERSLAM, ACT_JUMP},
        {"a body slam", [](Creature &c) { c.slam = 1, c.jump = 1; }, ACT_SLAM, ACT_SLAM},
        {"sliding", [](Creature &c) { c.slide = 5; }, ACT_SLIDE, ACT_IDLE},
        {"an active spin", spin, ACT_IDLE, ACT_SPIN},
        {"a spin recovering", [](Creature &c) { c.spin = 2, c.spin_count = 30, c.spin_end = 35; }, ACT_IDLE, ACT_IDLE},
        {"rising", [](Creature &c) { c.jump = 1, c.obj.ground = 0, c.jump_kind = JUMP_NORMAL; }, ACT_JUMP, ACT_JUMP},
        {"a star jump", [](Creature &c) { c.jump = 1, c.obj.ground = 0, c.jump_kind = JUMP_STAR; }, ACT_STARJUMP,
         ACT_JUMP},
        {"a standing jump", [](Creature &c) { c.jump = 1, c.obj.ground = 0, c.jump_kind = JUMP_STANDING; }, ACT_JUMP,
         ACT_JUMP2},
        {"somersaulting", [](Creature &c) { c.jump = 3, c.obj.ground = 0, c.somersault = 5; }, ACT_SOMERSAULT,
         ACT_SOMERSAULT},
        {"a double jump's rise", [](Creature &c) { c.jump = 5, c.obj.ground = 0, c.jump_kind = JUMP_NORMAL; },
         ACT_SOMERSAULT, ACT_JUMP},
        {"landed with the rise over", [](Creature &c) { c.jump = 3, c.rise_count = 6, c.rise_frames = 6; }, ACT_IDLE,
         ACT_IDLE},
        {"still rising on the ground",
         [](Creature &c) { c.jump = 1, c.jump_kind = JUMP_NORMAL, c.rise_count = 2, c.rise_frames = 6; }, ACT_JUMP,
         ACT_JUMP},
        {"the landing pause", [](Creature &c) { c.land_lag = 5; }, ACT_LAND, ACT_LAND},
        {"the landing pause of a standing jump", [](Creature &c) { c.land_lag = 5, c.jump_kind = JUMP_STANDING; },
         ACT_LAND, ACT_LAND2},
        {"walking through the landing pause", [walk0](Creature &c) { c.land_lag = 5, c.obj.input_speed = walk0; },
         ACT_WALK, ACT_RUN},
        {"going down", [](Creature &c) { c.crouch = 1, c.crouch_anim = 1; }, ACT_CROUCHDOWN, ACT_IDLE},
        {"coming up", [](Creature &c) { c.crouch_anim = 1; }, ACT_CROUCHUP, ACT_IDLE},
        {"crouched", [](Creature &c) { c.crouch = 1; }, ACT_CROUCHIDLE, ACT_IDLE},
        {"crawling", [](Creature &c) { c.crouch = 1, c.obj.input_speed = 0.01f; }, ACT_CRAWL, ACT_RUN},
        {"wading", [](Creature &c) { c.obj.wading = 1, c.obj.input_speed = 0.01f; }, ACT_WADE, ACT_RUN},
        {"skating", [](Creature &c) { c.obj.surface = 1, c.obj.input_speed = 0.05f; }, ACT_SKATE, ACT_RUN},
        {"skidding", [](Creature &c) { c.obj.surface = 1, c.obj.ground_speed = 0.01f; }, ACT_SKID, ACT_IDLE},
        {"stopped on ice", [](Creature &c) { c.obj.surface = 1, c.obj.ground_speed = 0.001f; }, ACT_IDLE, ACT_IDLE},
        {"the pad let go while still moving",
         [](Creature &c) {
             // input_speed stays 0 here, so the movement can come only from the velocity, and in
             // this mode it still counts as moving.
             c.input_mode = 1;
             c.obj.vel = {0.01f, 0, 0};
             c.tiptoe = 1;
         }, ACT_TIPTOE, ACT_TIPTOE},
        {"the stick let go while still moving", [](Creature &c) {
             // The same leftover velocity in the other input mode does not count, and the hero
             // goes straight to idle.
             c.input_mode = 2;
             c.obj.vel = {0.01f, 0, 0};
         },
         ACT_IDLE, ACT_IDLE},
        {"tiptoeing", [](Creature &c) { c.tiptoe = 1, c.obj.input_speed = 0.0125f; }, ACT_TIPTOE, ACT_TIPTOE},
        {"sprinting", [](Creature &c) { c.sprint = 1, c.obj.input_speed = 0.08f; }, ACT_SPRINT, ACT_SPRINT},
        {"walking", [walk0](Creature &c) { c.obj.input_speed = walk0; }, ACT_WALK, ACT_RUN},
        {"the second hero walking", [walk1](Creature &c) { c.obj.input_speed = walk1; }, ACT_RUN, ACT_WALK},
        {"running", [](Creature &c) { c.obj.input_speed = 0.06f; }, ACT_RUN, ACT_RUN},
    };
    InFreshProcess([&] {
        for (const ChoiceCase &c : cases) {
            EXPECT_EQ(Chosen(VROMP, c), c.vromp) << c.name;
            EXPECT_EQ(Chosen(PELLA, c), c.pella) << c.name;
        }
    });
}

TEST(AnimateHeroes, ChangingBetweenIdleAndCrouchIdleStartsTheCrouchBlend)
{
    // The two expected actions are unused here; the checks below name theirs directly.
    const ChoiceCase crouch = {"crouch", [](Creature &c) { c.crouch = 1; }, 0, 0};
    const ChoiceCase stand = {"stand", [](Creature &) {}, 0, 0};
    InFreshProcess([&] {
        EXPECT_EQ(Chosen(VROMP, crouch, ACT_IDLE), ACT_CROUCHIDLE);
        EXPECT_EQ(player->crouch_anim, 1);
        EXPECT_EQ(Chosen(VROMP, stand, ACT_CROUCHIDLE), ACT_IDLE);
        EXPECT_EQ(player->crouch_anim, 1);
        // Coming from a walk, the same request must leave crouch_anim at 0. It is thus the change
        // between the two idles that starts the blend, not standing up as such.
        EXPECT_EQ(Chosen(VROMP, stand, ACT_WALK), ACT_IDLE);
        EXPECT_EQ(player->crouch_anim, 0);
    });
}

// The hero's idles over frames: the action requested each frame.
static std::vector<int> IdleRun(Creature *c, int frames)
{
    std::vector<int> shown;
    for (int i = 0; i < frames; i++) {
        // The request is put back to the plain idle on every frame, as the action choice would do.
        // UpdateCharacterIdle may replace it with a variant, and that would otherwise be taken for
        // the next frame's request.
        c->obj.anim.new_action = ACT_IDLE;
        UpdateCharacterIdle(c);
        shown.push_back(c->obj.anim.new_action);
    }
    return shown;
}

// The actions other than the plain idle, each once per run of frames.
static std::vector<int> Variants(const std::vector<int> &shown)
{
    std::vector<int> variants;
    // A variant counts where it first appears, so one playing over many frames gives one entry.
    // The same variant played twice is seen as two only because plain idle frames lie between.
    for (size_t i = 0; i < shown.size(); i++)
        if (shown[i] != ACT_IDLE && (i == 0 || shown[i - 1] != shown[i]))
            variants.push_back(shown[i]);
    return variants;
}

TEST(CharacterIdles, AVariantFollowsNinetyIdleClockUnitsAndReturnsToTheIdle)
{
    HandModel hand(VROMP, {{ACT_IDLE, {6, 6, 1, LOOPING, 31}}, {ACT_IDLE00, {6, 6, 1, ONE_SHOT | ANIM_IDLE, 21}}});
    SetUpHero(player, VROMP, &hand.model);
    // The idle clock gains half a unit a frame, so 180 frames reach 90 exactly and the 181st
    // passes it. The clip's 20 frames take 40 updates and one more to pass the end, 41 in all, and
    // the final frame shows the return to the idle.
    std::vector<int> shown = IdleRun(player, 181 + 41 + 1);
    EXPECT_EQ(shown[179], ACT_IDLE) << "90 units reached, not passed";
    EXPECT_EQ(shown[180], ACT_IDLE00);
    EXPECT_EQ(player->idle_phase, 0);
    EXPECT_EQ(shown[180 + 40], ACT_IDLE00) << "20 frames of clip at half a frame a step";
    EXPECT_EQ(shown[180 + 41], ACT_IDLE);
    // All 223 frames count, those of the variant included: the time idle goes on while a variant
    // plays.
    EXPECT_NEAR(player->obj.idle_secs, (181 + 42) / 60.0f, 1e-4f);
}

TEST(CharacterIdles, OneVariantPlaysEveryTimeAndTwoAlternate)
{
    struct Case {
        const char *name;
        std::map<int, HandClip> clips;
        std::vector<int> variants;
    };
    // ACT_IDLE02 never carries the idle flag, so having a clip does not make it a variant. In the
    // second row the empty list means that the order is checked by the loop below.
    const Case cases[] = {
        {"one", {{ACT_IDLE00, {6, 6, 1, ONE_SHOT | ANIM_IDLE, 3}}}, {ACT_IDLE00, ACT_IDLE00, ACT_IDLE00}},
        {"two",
         {{ACT_IDLE00, {6, 6, 1, ONE_SHOT | ANIM_IDLE, 3}}, {ACT_IDLE01, {6, 6, 1, ONE_SHOT | ANIM_IDLE, 3}},
          {ACT_IDLE02, {6, 6, 1, ONE_SHOT, 3}}},
         {}},
        {"none", {{ACT_IDLE02, {6, 6, 1, LOOPING, 3}}}, {}},
    };
    for (const Case &c : cases) {
        HandModel hand(PELLA, c.clips);
        SetUpHero(player, PELLA, &hand.model);
        // A fixed seed makes the random choice come out the same on every run.
        qseed = 1;
        // Room for three rounds: 181 frames until the variant starts, then 5 for a clip of 3
        // frames, which is 2 frames at half a frame a step and one update to pass the end.
        std::vector<int> variants = Variants(IdleRun(player, 3 * 186));
        // The rows with one variant and with none are compared exactly. The clip count is needed
        // to tell the row with none, whose empty list is its expected result, from the row with
        // two.
        if (!c.variants.empty() || c.clips.size() == 1) {
            EXPECT_EQ(variants, c.variants) << c.name;
            continue;
        }
        ASSERT_GE(variants.size(), 3u) << c.name;
        // With two candidates, never repeating the last one amounts to strict alternation,
        // whichever of them the random choice takes first.
        for (size_t i = 1; i < variants.size(); i++)
            EXPECT_NE(variants[i], variants[i - 1]) << c.name << ": variant " << i;
    }
}

TEST(CharacterIdles, TheFirstHerosLongIdlesRepeatWhenTheyLoop)
{
    struct Case {
        const char *name;
        int character, action, flags;
        int repeats;
    };
    const Case cases[] = {
        {"the shiver looping", VROMP, ACT_IDLE04, LOOPING | ANIM_IDLE, 10},
        {"the cold fingers looping", VROMP, ACT_IDLE05, LOOPING | ANIM_IDLE, 3},
        {"the shiver once", VROMP, ACT_IDLE04, ONE_SHOT | ANIM_IDLE, 1},
        {"another variant", VROMP, ACT_IDLE01, LOOPING | ANIM_IDLE, 1},
        {"the second hero", PELLA, ACT_IDLE04, LOOPING | ANIM_IDLE, 1},
    };
    for (const Case &c : cases) {
        // The model has just this one clip, so the random choice cannot pick another and
        // NewCharacterIdle can be called directly.
        HandModel hand(c.character, {{c.action, {6, 6, 1, c.flags, 11}}});
        SetUpHero(player, c.character, &hand.model);
        NewCharacterIdle(player);
        EXPECT_EQ(player->idle_action, c.action) << c.name;
        EXPECT_EQ(player->idle_repeats, c.repeats) << c.name;
        // A clip of 11 frames spans 10, so the looping shiver lasts 10 * 10 = 100 units and the
        // cold fingers 3 * 10 = 30. A clip that does not loop gets a single pass even for the
        // shiver.
        EXPECT_FLOAT_EQ(player->idle_duration, 10.0f * c.repeats) << c.name;
        EXPECT_EQ(player->idle_phase, 1) << c.name;
    }
}

TEST(CharacterIdles, AnotherRequestOrASpinResetsTheIdle)
{
    HandModel hand(VROMP, {{ACT_IDLE00, {6, 6, 1, ONE_SHOT | ANIM_IDLE, 3}}});
    SetUpHero(player, VROMP, &hand.model);
    // The variant starts on frame 181 and lasts 5 frames, so after 183 it is in the middle of
    // playing.
    IdleRun(player, 183);
    ASSERT_EQ(player->idle_phase, 1) << "the variant playing";
    // An active spin must drop the variant at once, on the very next frame, and bring back the
    // full wait of 90 and the time idle to 0.
    player->spin = 1, player->spin_end = 40;
    IdleRun(player, 1);
    EXPECT_EQ(player->idle_action, ACT_IDLE);
    EXPECT_EQ(player->idle_prev, -1);
    EXPECT_EQ(player->idle_phase, 0);
    EXPECT_FLOAT_EQ(player->idle_duration, 90.0f);
    EXPECT_EQ(player->obj.idle_secs, 0.0f);
}

TEST(CharacterIdles, AFreshRecordWithoutVariantsStaysInThePlainIdle)
{
    HandModel hand(VROMP, {{ACT_IDLE, {6, 6, 1, LOOPING, 31}}});
    // The record is cleared by hand and not through SetUpHero, because the test needs idle fields
    // that nobody has prepared. A zero idle_action names action 0, so the update has to start the
    // plain idle itself before requesting anything.
    memset(player, 0, sizeof *player);
    player->obj.model = &hand.model;
    player->moveinfo = &VrompMoveInfo;
    EXPECT_EQ(IdleRun(player, 3), (std::vector<int>{ACT_IDLE, ACT_IDLE, ACT_IDLE}))
        << "not action 0 of the cleared record";
}
