// The roster and the model loader: slots in list order with failed models
// taking none, the 32-slot limit, the prebuilt image first, the hero's clips
// by level and list, the list walk's ends and first entries, the heroes'
// move timings and clip durations.
#include "demogame/tests/chartest.h"
#include "demogame/tests/shadtest.h"

#include <vector>

// Checks the character table and the loader that turns a level's character list into model slots,
// clips, shadow records and move timings. The loader tests start the engine once, and then for
// each case choose the level and list, fill the archive and call LoadCharacterModels, in that
// order. CRemap leads from a character to its slot, or to -1. Cases of one test share a process,
// so each load must also replace what the one before left behind. Clips are told apart by their
// last frame.
TEST(CharacterRoster, HoldsTheHeroRowsAndTheirLists)
{
    EXPECT_EQ(CData[VROMP].anim, VrompAnim);
    EXPECT_EQ(CData[PELLA].anim, PellaAnim);
    EXPECT_FLOAT_EQ(CData[VROMP].y_top, 0.9f);
    EXPECT_FLOAT_EQ(CData[PELLA].y_top, 0.8f);
    EXPECT_FLOAT_EQ(CData[PELLA].radius, 0.225f);
    EXPECT_FLOAT_EQ(CData[ORVIXSPHERE].radius, 0.65f);
    EXPECT_FLOAT_EQ(CData[GLIDER].y_bot, -0.5f);
    for (const CharacterData &row : CData) {
        EXPECT_FLOAT_EQ(row.shadow_scale, 0.55f) << row.name;
        ASSERT_NE(row.path, nullptr);
        // A row may have no list at all, and a list ends at its null file name, so both are tested
        // before an entry is read.
        for (const AnimList *entry = row.anim; entry && entry->file; entry++) {
            EXPECT_TRUE(ValidAction(entry->action)) << row.name << " " << entry->file;
            EXPECT_EQ(entry->pad1, 0xff) << row.name;
            EXPECT_EQ(entry->pad2, 0xff) << row.name;
        }
    }
    // Bit n of levbits stands for level n, so clearing bit 4 leaves the entry out on level 4 only.
    EXPECT_EQ(VrompAnim[6].levbits, ~(1u << 4)) << "the run on all levels but 4";
    EXPECT_EQ(VrompAnim[0].levbits, 0xFFFFFFFFu);
}

// A slot is used up only by a model that loads. In the gap list, 5 and 13 have no file in the
// archive, so the two heroes get slots 0 and 1 and not 1 and 3. With 33 loadable characters, ids
// 20 to 51 fill slots 0 to 31 and id 52 is left out.
TEST(LoadCharacterModels, SlotsFollowTheListAndFailedModelsTakeNone)
{
    static const signed char empty[] = {-1}, gap[] = {5, VROMP, 13, PELLA, -1};
    // 33 ids and the closing -1, one more character than there are slots.
    static signed char crowd[34];
    for (int i = 0; i < 33; i++)
        crowd[i] = (signed char)(20 + i);
    crowd[33] = -1;
    struct Case {
        const char *name;
        const signed char *list;
        std::vector<std::pair<int, int>> slots; // character, slot or -1
        int loaded;
    };
    const Case cases[] = {
        {"a list beginning with the end", empty, {{VROMP, -1}, {PELLA, -1}}, 0},
        {"missing models leave their slot to the next", gap, {{5, -1}, {VROMP, 0}, {13, -1}, {PELLA, 1}}, 2},
        {"33 loadable ids", crowd, {{20, 0}, {51, 31}, {52, -1}}, MAXMODELS},
    };
    InFreshProcess([&] {
        StartCharacterEngine();
        for (const Case &c : cases) {
            UseLevel(LEVEL_TEST, c.list);
            // The archive is the same in all three cases, so only the list decides what is loaded.
            DatMembers members = {{ModelMember(VROMP), ModelBytes()}, {ModelMember(PELLA), ModelBytes()}};
            for (int id = 20; id < 53; id++)
                members.push_back({ModelMember(id), ModelBytes()});
            PutCharacters(members);
            LoadCharacterModels();
            for (auto [character, slot] : c.slots) {
                EXPECT_EQ(CRemap[character], slot) << c.name << ": character " << character;
                if (slot == -1)
                    continue;
                EXPECT_NE(CModel[slot].obj, nullptr) << c.name;
                EXPECT_EQ(CModel[slot].character, character) << c.name;
            }
            int loaded = 0;
            // Counting over the whole map also catches characters that the case does not name,
            // such as one left from the case before.
            for (signed char slot : CRemap)
                loaded += slot != -1;
            EXPECT_EQ(loaded, c.loaded) << c.name;
        }
    });
}

// The prebuilt image wins when both are present, and either one alone is enough.
TEST(LoadCharacterModels, PrefersThePrebuiltImageAndKeepsTheModelsPoints)
{
    static const signed char hero[] = {VROMP, -1};
    struct Case {
        const char *name;
        bool image, file;
        int in_image; // -1: not loaded
    };
    const Case cases[] = {
        {"image and file", true, true, 1},
        {"file only", false, true, 0},
        {"image only", true, false, 1},
        {"neither", false, false, -1},
    };
    InFreshProcess([&] {
        StartCharacterEngine();
        for (const Case &c : cases) {
            UseLevel(LEVEL_TEST, hero);
            DatMembers members;
            if (c.image)
                members.push_back({Member(VROMP, "vromp.ghg"), ModelImageBytes()});
            if (c.file)
                members.push_back({ModelMember(VROMP), ModelBytes()});
            PutCharacters(members);
            LoadCharacterModels();
            const CharacterModel *model = ModelOf(VROMP);
            // A model that did not load has no slot, so the case ends here, before the pointer is
            // used.
            if (c.in_image == -1) {
                EXPECT_EQ(model, nullptr) << c.name;
                continue;
            }
            ASSERT_NE(model, nullptr) << c.name;
            EXPECT_EQ(model->obj->in_image, c.in_image) << c.name;
            // Points keep their own index: 0 and 2 exist, and the missing 1 stays a null gap
            // instead of being closed up. This holds for the image and for the file alike.
            EXPECT_NE(model->pLOCATOR[0], nullptr) << c.name;
            EXPECT_EQ(model->pLOCATOR[1], nullptr) << c.name;
            EXPECT_NE(model->pLOCATOR[2], nullptr) << c.name;
            EXPECT_EQ(model->pLOCATOR[3], nullptr) << c.name;
        }
    });
}

// Hero 0's clips in the archive, each with a last frame of its own.
static const std::map<std::string, float> hero_clips = {
    {"a\\run", 11}, {"a\\walk", 12},   {"b\\idle", 13},     {"c\\mechrun", 21},  {"c\\mechwalk", 22},
    {"d\\mechidle", 23}, {"c\\gldridle", 14}, {"c\\orvixrun", 15}, {"c\\cptridle", 16}, {"b\\die", 17},
    {"d\\orvxfall", 18},
};

// The same action can come from different files: ACT_RUN is mechrun on level 4 and run on level 1,
// and ACT_DIE is orvxfall on level 0 instead of die. The archive holds all eleven clips in every
// case, so the differences between cases come from the level.
TEST(LoadCharacterModels, TakesTheHerosClipsByLevelAndList)
{
    static const signed char hero[] = {VROMP, -1};
    struct Case {
        int level;
        std::map<int, const char *> files; // action, file or null for none
    };
    const Case cases[] = {
        {4, {{ACT_RUN, "c\\mechrun"}, {ACT_WALK, "c\\mechwalk"}, {ACT_IDLE, "d\\mechidle"}}},
        {1,
         {{ACT_RUN, "a\\run"}, {ACT_WALK, "a\\walk"}, {ACT_IDLE, "b\\idle"}, {ACT_DIE, "b\\die"},
          {ACT_IDLE06, nullptr}}},
        {15, {{ACT_IDLE06, "c\\cptridle"}}},
        {18, {{ACT_IDLE06, "c\\gldridle"}, {ACT_RUN2, "c\\orvixrun"}}},
        {13, {{ACT_IDLE06, "c\\gldridle"}, {ACT_RUN, nullptr}, {ACT_RUN2, nullptr}}},
        {0, {{ACT_RUN2, "c\\orvixrun"}, {ACT_DIE, "d\\orvxfall"}, {ACT_IDLE, nullptr}, {ACT_RUN, nullptr}}},
    };
    InFreshProcess([&] {
        StartCharacterEngine();
        for (const Case &c : cases) {
            UseLevel(c.level, hero);
            DatMembers members = {{ModelMember(VROMP), ModelBytes()}};
            for (const auto &[file, end] : hero_clips)
                members.push_back({Member(VROMP, file + ".ani"), ClipBytes(end)});
            PutCharacters(members);
            LoadCharacterModels();
            const CharacterModel *model = ModelOf(VROMP);
            // A failed ASSERT returns from the lambda and so also drops the cases after this one.
            ASSERT_NE(model, nullptr);
            for (auto [action, file] : c.files) {
                std::string name = "level " + std::to_string(c.level) + " action " + std::to_string(action);
                if (!file) {
                    EXPECT_EQ(model->anmdata[action], nullptr) << name;
                    continue;
                }
                // The pointer must be checked before end_time is read. A last frame such as 21
                // then identifies mechrun, and the entry kept beside the clip must name the same
                // file.
                ASSERT_NE(model->anmdata[action], nullptr) << name;
                EXPECT_EQ(model->anmdata[action]->end_time, hero_clips.at(file)) << name;
                EXPECT_STREQ(model->animlist[action]->file, file) << name;
            }
        }
    });
}

// An action is settled by the first entry that applies to the level and whose file exists; later
// entries for it are ignored. An action of -1 or MAXACTIONS ends the walk just as a null file
// does, so "third" is never reached in those cases.
TEST(LoadCharacterModels, WalksTheListToItsEndTakingTheFirstEntryPerAction)
{
    static const signed char one[] = {QUENIX, -1};
    constexpr unsigned int all = 0xFFFFFFFFu;
    struct Case {
        const char *name;
        std::vector<AnimList> list; // ended by a null file unless it ends otherwise
        // An expected last frame of 0 means that the action must have neither clip nor entry.
        std::map<int, float> skeletal, shapes; // action, expected last frame
    };
    // The sixth value holds the flags: 0x2 asks for the skeletal .ani clip, 0x4 for the
    // blend-shape .bsa clip, 0x6 for both and 0x1 for neither. With 0x6, "second" gives 12 in one
    // table and 22 in the other.
    const Case cases[] = {
        {"a second entry for an action is ignored",
         {{"first", ACT_IDLE, 6, 6, 1, 0x2, 0xff, 0xff, all}, {"second", ACT_IDLE, 6, 6, 1, 0x2, 0xff, 0xff, all}},
         {{ACT_IDLE, 11}},
         {}},
        {"a missing file leaves the action to a later entry",
         {{"absent", ACT_IDLE, 6, 6, 1, 0x2, 0xff, 0xff, all}, {"second", ACT_IDLE, 6, 6, 1, 0x2, 0xff, 0xff, all}},
         {{ACT_IDLE, 12}},
         {}},
        {"an entry for other levels is skipped",
         {{"first", ACT_IDLE, 6, 6, 1, 0x2, 0xff, 0xff, ~(1u << LEVEL_TEST)},
          {"second", ACT_IDLE, 6, 6, 1, 0x2, 0xff, 0xff, 1u << LEVEL_TEST}},
         {{ACT_IDLE, 12}},
         {}},
        {"action 67 ends the list",
         {{"first", ACT_IDLE, 6, 6, 1, 0x2, 0xff, 0xff, all}, {"second", MAXACTIONS, 6, 6, 1, 0x2, 0xff, 0xff, all},
          {"third", ACT_WALK, 6, 6, 1, 0x2, 0xff, 0xff, all}},
         {{ACT_IDLE, 11}, {ACT_WALK, 0}},
         {}},
        {"action -1 ends the list",
         {{"first", -1, 6, 6, 1, 0x2, 0xff, 0xff, all}, {"third", ACT_WALK, 6, 6, 1, 0x2, 0xff, 0xff, all}},
         {{ACT_WALK, 0}},
         {}},
        {"skeletal and blend-shape clips by flags",
         {{"first", ACT_IDLE, 6, 6, 1, 0x4, 0xff, 0xff, all}, {"second", ACT_WALK, 6, 6, 1, 0x6, 0xff, 0xff, all},
          {"third", ACT_RUN, 6, 6, 1, 0x1, 0xff, 0xff, all}},
         {{ACT_IDLE, 0}, {ACT_WALK, 12}, {ACT_RUN, 0}},
         {{ACT_IDLE, 21}, {ACT_WALK, 22}, {ACT_RUN, 0}}},
    };
    InFreshProcess([&] {
        StartCharacterEngine();
        for (const Case &c : cases) {
            // A copy is needed to add the end entry, as the cases are const. The address is taken
            // only after push_back, which may move the entries. The copy must also outlive the
            // checks below, because they read entries through the model's animlist.
            std::vector<AnimList> list = c.list;
            list.push_back({nullptr, -1, 0, 0, 0, 0, 0xff, 0xff, 0});
            CData[QUENIX].anim = list.data();
            UseLevel(LEVEL_TEST, one);
            // No file is named "absent", which is what makes that case fall through to its later
            // entry.
            PutCharacters({{ModelMember(QUENIX), ModelBytes()},
                           {Member(QUENIX, "first.ani"), ClipBytes(11)},
                           {Member(QUENIX, "second.ani"), ClipBytes(12)},
                           {Member(QUENIX, "third.ani"), ClipBytes(13)},
                           {Member(QUENIX, "first.bsa"), ClipBytes(21)},
                           {Member(QUENIX, "second.bsa"), ClipBytes(22)},
                           {Member(QUENIX, "third.bsa"), ClipBytes(23)}});
            LoadCharacterModels();
            const CharacterModel *model = ModelOf(QUENIX);
            ASSERT_NE(model, nullptr);
            // Serves both clip tables, which are indexed by action in the same way. An ASSERT that
            // fails in here leaves only this lambda, so the second table is still checked.
            auto expect = [&](const std::map<int, float> &clips, KHANIMDATA *const *data, AnimList *const *entries) {
                for (auto [action, end] : clips) {
                    if (end == 0) {
                        EXPECT_EQ(data[action], nullptr) << c.name << ": action " << action;
                        EXPECT_EQ(entries[action], nullptr) << c.name << ": action " << action;
                        continue;
                    }
                    ASSERT_NE(data[action], nullptr) << c.name << ": action " << action;
                    EXPECT_EQ(data[action]->end_time, end) << c.name << ": action " << action;
                    EXPECT_EQ(entries[action]->action, action) << c.name;
                }
            };
            expect(c.skeletal, model->anmdata, model->animlist);
            expect(c.shapes, model->fanmdata, model->fanimlist);
        }
    });
}

// Records are matched to clips by name. The landing has a record of its own, the walk falls back
// to the rest record, and the run, which has no clip, gets none although a rest record exists.
TEST(LoadCharacterModels, ReadsTheShadowFileWithTheRestAndPerClipRecords)
{
    static const signed char hero[] = {VROMP, -1};
    InFreshProcess([] {
        StartCharacters(1, hero);
        PutCharacters({{ModelMember(VROMP), ModelBytes()},
                       {Member(VROMP, "vromp.shd"), ShdFile({{"rest", 1, 1}, {"a\\land", 2, 1}})},
                       {Member(VROMP, "a\\land.ani"), ClipBytes(31)},
                       {Member(VROMP, "a\\walk.ani"), ClipBytes(31)}});
        LoadCharacterModels();
        const CharacterModel *model = ModelOf(VROMP);
        ASSERT_NE(model, nullptr);
        // The header must exist before its records are compared. The model points at the records
        // inside it and not at copies.
        ASSERT_NE(model->shadhdr, nullptr);
        EXPECT_EQ(model->shaddatarest, model->shadhdr->records[0]);
        EXPECT_EQ(model->shaddata[ACT_LAND], model->shadhdr->records[1]);
        EXPECT_EQ(model->shaddata[ACT_WALK], model->shadhdr->records[0]) << "a clip without a record of its own";
        EXPECT_EQ(model->shaddata[ACT_RUN], nullptr) << "no clip";
    });
}

// A clip runs from frame 1, so a last frame of n spans n - 1 frames, and each counts for 2 here:
// 31 gives 60, 16 gives 30, 41 gives 80 and 10 gives 18. A one-frame clip therefore gives 0, the
// same as a missing one.
TEST(LoadCharacterModels, SetsTheHeroesMoveTimingsFromTheirClips)
{
    static const signed char both[] = {VROMP, PELLA, -1}, pella_only[] = {PELLA, -1};
    struct Case {
        const char *name;
        const signed char *list;
        // The member pointer and the MoveInfo beside it let a row pick any timing of either hero.
        short MoveInfo::*field;
        MoveInfo *info;
        short frames;
    };
    const Case cases[] = {
        {"a 31-frame landing", both, &MoveInfo::land_frames, &VrompMoveInfo, 60},
        {"a 16-frame get-up", both, &MoveInfo::getup_frames, &VrompMoveInfo, 30},
        {"a somersault at speed 1", both, &MoveInfo::somersault_frames, &VrompMoveInfo, 80},
        {"no slide clip", both, &MoveInfo::slide_frames, &VrompMoveInfo, 0},
        {"a one-frame crouch", both, &MoveInfo::crouch_frames, &VrompMoveInfo, 0},
        {"the second hero's landing", both, &MoveInfo::land_frames, &PellaMoveInfo, 40},
        {"the second hero's spin", both, &MoveInfo::spin_frames, &PellaMoveInfo, 18},
        {"the second hero's somersault", both, &MoveInfo::somersault_frames, &PellaMoveInfo, 0},
        {"no first hero", pella_only, &MoveInfo::land_frames, &VrompMoveInfo, 0},
    };
    InFreshProcess([&] {
        StartCharacterEngine();
        for (const Case &c : cases) {
            // The last case lists only the second hero. The earlier cases have already set the
            // first hero's landing to 60 in this process, so a load without him must put it back
            // to 0, although his files are still in the archive.
            UseLevel(1, c.list);
            PutCharacters({{ModelMember(VROMP), ModelBytes()},
                           {ModelMember(PELLA), ModelBytes()},
                           {Member(VROMP, "a\\land.ani"), ClipBytes(31)},
                           {Member(VROMP, "b\\splatup.ani"), ClipBytes(16)},
                           {Member(VROMP, "a\\runjump.ani"), ClipBytes(41)},
                           {Member(VROMP, "a\\crchdwn.ani"), ClipBytes(1)},
                           {Member(PELLA, "land.ani"), ClipBytes(21)},
                           {Member(PELLA, "roundhse.ani"), ClipBytes(10)}});
            LoadCharacterModels();
            EXPECT_EQ(c.info->*c.field, c.frames) << c.name;
        }
    });
}

TEST(ModelAnimDuration, GivesSecondsOfTheSkeletalClipAndZeroOtherwise)
{
    static const signed char both[] = {VROMP, PELLA, -1};
    struct Case {
        int character, action;
        float seconds;
    };
    // Character and action numbers outside their tables must give 0 and not be used as an index. A
    // valid action without a clip and a character that is not loaded give 0 as well.
    const Case cases[] = {
        {VROMP, ACT_LAND, 1.0f},      {VROMP, ACT_RUN, 1.6f},  {PELLA, ACT_RUN, 2.0f}, {VROMP, ACT_JUMP, 0.0f},
        {VROMP, -1, 0.0f},            {VROMP, MAXACTIONS, 0.0f}, {100, ACT_LAND, 0.0f}, {-1, ACT_LAND, 0.0f},
        {QUENIX, ACT_IDLE, 0.0f},
    };
    InFreshProcess([&] {
        StartCharacters(1, both);
        PutCharacters({{ModelMember(VROMP), ModelBytes()},
                       {ModelMember(PELLA), ModelBytes()},
                       {Member(VROMP, "a\\land.ani"), ClipBytes(31)},
                       {Member(VROMP, "a\\run.ani"), ClipBytes(31)},
                       {Member(PELLA, "run.ani"), ClipBytes(31)}});
        LoadCharacterModels();
        for (const Case &c : cases)
            EXPECT_FLOAT_EQ(ModelAnimDuration(c.character, c.action), c.seconds)
                << "character " << c.character << " action " << c.action;
    });
}

// Nothing is put in the archive here. Every model of the level's own list then fails to load,
// which must leave no slot taken and the move timings at 0.
TEST(LoadCharacterModels, WithoutTheArchiveEveryCharacterStaysUnloaded)
{
    InFreshProcess([] {
        StartCharacters(1, LData[1].models);
        LoadCharacterModels();
        for (signed char slot : CRemap)
            EXPECT_EQ(slot, -1);
        EXPECT_EQ(VrompMoveInfo.land_frames, 0);
    });
}
