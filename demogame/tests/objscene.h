// A scene of named objects for the game's object and HUD tests: each special
// names its own instance and object, and each object draws in a material of
// its own, so a test reads which objects were drawn, and at which matrices,
// from the materials' streams.
#pragma once

#include "kh3d/khgscn.h"
#include "kh3d/tests/gobjtest.h"

#include <string>
#include <vector>

struct NamedScene {
    KHGSCENE scene = {};
    std::vector<std::string> names;
    std::vector<KHINSTANCE> insts;
    std::vector<KHSPECIAL> specials;
    std::vector<KHGOBJ> parts;
    std::vector<KHGOBJ *> objs;
    std::vector<KHGEOM> geoms;
    std::vector<KHMTL *> mtls; // filled by Drawable

    explicit NamedScene(const std::vector<std::string> &special_names)
        : names(special_names), insts(names.size()), specials(names.size()), parts(names.size()),
          objs(names.size()), geoms(names.size())
    {
        for (size_t i = 0; i < names.size(); i++) {
            KhMtxSetIdentity(&insts[i].mtx);
            insts[i].mtx.m[3][0] = (float)i;
            insts[i].obj_index = (int)i;
            insts[i].flags = KHINSTANCE_ENABLED | KHINSTANCE_VISIBLE;
            specials[i].mtx = insts[i].mtx;
            specials[i].instance = &insts[i];
            specials[i].name = &names[i][0];
            objs[i] = &parts[i];
        }
        scene.inst_count = scene.special_count = scene.obj_count = (int)names.size();
        scene.insts = insts.data();
        scene.specials = specials.data();
        scene.objs = objs.data();
    }

    // Gives every object a small part in a material of its own; the renderer
    // must be started.
    void Drawable(void)
    {
        alignas(16) static unsigned int packet[4];
        for (size_t i = 0; i < names.size(); i++) {
            mtls.push_back(KhMtlCreate(1));
            geoms[i] = {};
            geoms[i].mtl = mtls[i];
            geoms[i].packet = packet;
            parts[i] = Part({0, 0, 0}, 0.01f, &geoms[i]);
            parts[i].part_count = 1;
        }
    }

    int Index(const std::string &name) const
    {
        for (size_t i = 0; i < names.size(); i++)
            if (names[i] == name)
                return (int)i;
        return -1;
    }
    KHSPECIAL *Special(const std::string &name) { return &specials[Index(name)]; }
    KHINSTANCE &Instance(const std::string &name) { return insts[Index(name)]; }

    // The matrices the object was drawn at since the materials' last reset.
    std::vector<KHMTX> DrawnAt(const std::string &name) const
    {
        std::vector<KHMTX> drawn;
        for (const unsigned int *packet : LocalPackets(&mtls[Index(name)]->rstream))
            drawn.push_back(*LocalMatrix(packet));
        return drawn;
    }
    // Starts the next frame's streams.
    void Reset(void) const { KhMtlBuildRenderList(); }
};
