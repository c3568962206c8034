// A writer of source scenes for tests: the exporter's KH20 and GSC0 block
// files built byte by byte, so that a test can damage any count or index.
#pragma once

#include "kh3d/khscenefile.h"
#include "kh3d/tests/gscntest.h"

#include <vector>

// An 84-byte material record with its texture index.
inline std::string MaterialRecord(int texture)
{
    std::string record(KHMTL_RECORD_BYTES, '\0');
    memcpy(&record[56], &texture, 4);
    return record;
}

inline std::string MaterialSet(int count, int texture = -1)
{
    Bytes b;
    b.Int(count);
    for (int i = 0; i < count; i++)
        b.data += MaterialRecord(texture);
    return Block("MS00", b.data);
}

struct SourcePrim {
    int type;
    std::vector<int> indices;
};

// One geom: vertices at (i, i * i, 0) coloured 10, 20, 30, 40 as stored,
// its primitives, no control points or skin, and optional blend presence.
inline std::string SourceGeom(int material, int vertices, const std::vector<SourcePrim> &prims,
                              const std::vector<int> &blend_present = {})
{
    Bytes b;
    b.Int(material).Int(vertices);
    for (int i = 0; i < vertices; i++)
        b.Float((float)i).Float((float)(i * i)).Float(0).Float(0).Float(0).Float(1).Byte(10).Byte(20).Byte(30).Byte(40)
            .Float(0).Float(0);
    b.Int(0);
    b.Int((int)prims.size());
    for (const SourcePrim &prim : prims) {
        b.Int(prim.type).Int((int)prim.indices.size());
        for (int index : prim.indices)
            b.Byte(index & 0xFF).Byte(index >> 8);
    }
    b.Int(0);
    b.Int((int)blend_present.size());
    if (!blend_present.empty()) {
        int present = 0;
        for (int flag : blend_present) {
            b.Int(0);
            present += flag;
        }
        b.Int(12 * vertices * present);
        b.data.append(12 * vertices * present, '\0');
        for (int flag : blend_present)
            b.Byte(flag);
    }
    return b.data;
}

// A definition of one geometry part holding the given geoms.
inline std::string GeomDef(const std::vector<std::string> &geoms)
{
    Bytes b;
    b.Int(1).Int(0).Float(0).Float(0).Float(0).Int((int)geoms.size());
    for (const std::string &geom : geoms)
        b.data += geom;
    return b.data;
}

inline std::string GeomSet(const std::vector<std::string> &defs)
{
    Bytes b;
    b.Int((int)defs.size());
    for (const std::string &def : defs)
        b.data += def;
    return Block("GST0", b.data);
}

// NST0: the names back to back, then their offsets.
inline std::string NameSet(const std::vector<std::string> &names)
{
    std::string data;
    Bytes offsets;
    for (const std::string &name : names) {
        offsets.Int((int)data.size());
        data += name + '\0';
    }
    return Block("NST0", Bytes().Int((int)names.size()).Int((int)data.size()).data + data + offsets.data);
}

// One node in pre-order: its block with payload and NND0, then NNC0 and the
// children already written.
inline std::string Node(const char *id, const std::string &payload, unsigned int node_id, int name,
                        const std::vector<std::string> &children = {})
{
    std::string out = Block(id, payload + Block("NND0", Bytes().Int((int)node_id).Int(name).data));
    out += Block("NNC0", Bytes().Int((int)children.size()).data);
    for (const std::string &child : children)
        out += child;
    return out;
}

inline std::string SourceScene(const std::string &blocks) { return Block("KH20", blocks); }
inline std::string SourceGameScene(const std::string &blocks) { return Block("GSC0", blocks); }
