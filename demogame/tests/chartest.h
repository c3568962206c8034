// What the character tests share: the engine started as the level start
// leaves it before loading characters, a character archive of small models
// and clips, models with hand-made clip tables, and heroes set up on them.
#pragma once

#include "demogame/creature_anim.h"
#include "demogame/inst.h"
#include "demogame/level.h"
#include "demogame/roster.h"
#include "kh3d/tests/animtest.h"
#include "kh3d/tests/hgobjtest.h"
#include "writers/datwrite.h"

#include <cstring>
#include <map>
#include <string>

inline void StartCharacterEngine(void)
{
    StartModels();
    InstInit();
}

// level's model list replaced by models, that level current, the caches
// emptied as at a level's start.
inline void UseLevel(int level, const signed char *models)
{
    InstClose();
    InstInit();
    LData[level].models = models;
    Level = level;
    LDATA = &LData[level];
}

inline void StartCharacters(int level, const signed char *models)
{
    StartCharacterEngine();
    UseLevel(level, models);
}

// A clip whose last frame is end; its one set holds the rest pose.
inline std::string ClipBytes(float end)
{
    KHANIMDATA *data = OneSetData(ConstantSet(0, {0, 0, 0, 0, 0, 0, 1, 1, 1}), end);
    KHFILE file = KhFileOpen("clip.ani", KHFILE_WRITE);
    KhAnimDataWrite(file, data);
    KhFileClose(file);
    KhAnimDataDestroy(data);
    return HostFileBytes("CLIP.ANI");
}

// The standard model of three joints; its points of interest are ids 0 and 2.
inline std::string ModelBytes(void) { return StandardModel(); }

inline std::string ModelImageBytes(void)
{
    KHHGOBJ *model = LoadModel(StandardModel());
    KhGHGWrite(model, "image.ghg", 0x40000);
    KhHGobjDestroy(model);
    return HostFileBytes("IMAGE.GHG");
}

// The archive member of a character's file.
inline std::string Member(int character, const std::string &file)
{
    return std::string("chars\\") + CData[character].path + "\\" + file;
}

inline std::string ModelMember(int character) { return Member(character, std::string(CData[character].file) + ".hgo"); }

inline void PutCharacters(const DatMembers &members) { PutHostFile("CHARS.DAT", DatArchive(members)); }

inline const CharacterModel *ModelOf(int character)
{
    return CRemap[character] == -1 ? nullptr : &CModel[(int)CRemap[character]];
}

// One clip of a hand-made table.
struct HandClip {
    int blend_in, blend_out;
    float speed;
    int flags;
    float end; // the clip's last frame
};

// A model whose clip table is made by hand, without geometry.
struct HandModel {
    CharacterModel model = {};
    AnimList entries[MAXACTIONS] = {};
    KHANIMDATA data[MAXACTIONS] = {}; // only the last frame is read
    HandModel(int character, const std::map<int, HandClip> &clips)
    {
        model.character = (short)character;
        for (const auto &[action, clip] : clips) {
            entries[action] = {"hand", (short)action, (unsigned char)clip.blend_in, (unsigned char)clip.blend_out,
                               clip.speed, (unsigned short)clip.flags, 0xff, 0xff, 0xFFFFFFFFu};
            data[action].end_time = clip.end;
            model.anmdata[action] = &data[action];
            model.animlist[action] = &entries[action];
        }
    }
    HandModel(const HandModel &) = delete;
};

// A hero standing idle on the ground, its idle block reset.
inline void SetUpHero(Creature *c, int character, CharacterModel *model)
{
    memset(c, 0, sizeof *c);
    c->used = c->on = 1;
    c->obj.character = (short)character;
    c->obj.model = model;
    c->moveinfo = character == PELLA ? &PellaMoveInfo : &VrompMoveInfo;
    c->obj.ground = 0x3;
    c->obj.anim.action = c->obj.anim.old_action = ACT_IDLE;
    c->obj.anim.new_action = ACT_WALK;
    UpdateCharacterIdle(c);
    c->obj.anim.new_action = ACT_IDLE;
}
