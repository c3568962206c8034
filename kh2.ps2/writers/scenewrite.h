// A writer of source scenes, model files and cut scenes, for the tests and
// the demo disc: the exporter's KH20 and GSC0 block files built byte by
// byte, so that a test can damage any count or index.
#pragma once

#include "kh3d/khgscn.h"
#include "kh3d/khmtl.h"
#include "kh3d/khscenefile.h"
#include "writers/bytes.h"

#include <vector>

// An 84-byte material record with its texture index: white, opaque, the
// alpha test always passing.
inline std::string MaterialRecord(int texture)
{
    std::string record(KHMTL_RECORD_BYTES, '\0');
    record[6] = 0x04; // atst 1
    const float one = 1.0f;
    for (int at : {8, 12, 16, 20, 24, 28, 52})
        memcpy(&record[at], &one, 4);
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

// One untextured material whose vertices carry their own colours, which
// the lighting then shades: without the colour bit a converter drops them
// and the geometry is the material's white. The lit renderer adds the
// material's diffuse times the light to the vertex colour: below 1 it lets
// the vertices' colours show under a bright light.
inline std::string VertexColourMaterialSet(float diffuse = 1.0f)
{
    std::string record = MaterialRecord(-1);
    record[6] |= 0x01; // colour
    for (int at : {20, 24, 28})
        memcpy(&record[at], &diffuse, 4);
    return Block("MS00", Bytes().Int(1).data + record);
}

struct SourcePrim {
    int type;
    std::vector<int> indices;
};

// A run of vertices that follows one joint with weight 1.
struct SkinRun {
    int first, count, joint;
};

// One geom: its vertices facing -z coloured 10, 20, 30, 40 as stored, its
// primitives, no control points, its skin runs, and optional blend
// presence.
inline std::string SourceGeom(int material, const std::vector<KHVEC> &positions, const std::vector<SourcePrim> &prims,
                              const std::vector<SkinRun> &skins, const std::vector<int> &blend_present = {})
{
    Bytes b;
    int vertices = (int)positions.size();
    b.Int(material).Int(vertices);
    for (const KHVEC &p : positions)
        b.Float(p.x).Float(p.y).Float(p.z).Float(0).Float(0).Float(1).Byte(10).Byte(20).Byte(30).Byte(40)
            .Float(0).Float(0);
    b.Int(0);
    b.Int((int)prims.size());
    for (const SourcePrim &prim : prims) {
        b.Int(prim.type).Int((int)prim.indices.size());
        for (int index : prim.indices)
            b.Byte(index & 0xFF).Byte(index >> 8);
    }
    b.Int((int)skins.size());
    if (!skins.empty()) {
        b.Byte(0);
        for (const SkinRun &run : skins) {
            b.Int(run.first).Int(run.count).Int(1).Int(run.joint);
            for (int v = 0; v < run.count; v++)
                b.Float(1.0f);
        }
    }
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

// Vertices at (i, i * i, 0).
inline std::string SourceGeom(int material, int vertices, const std::vector<SourcePrim> &prims,
                              const std::vector<int> &blend_present = {})
{
    std::vector<KHVEC> positions;
    for (int i = 0; i < vertices; i++)
        positions.push_back({(float)i, (float)(i * i), 0});
    return SourceGeom(material, positions, prims, {}, blend_present);
}

// A white quad of side 2 half about the origin, facing -z.
inline std::string QuadGeom(float half = 1.0f)
{
    Bytes b;
    b.Int(0).Int(4);
    const float corners[4][2] = {{-half, half}, {half, half}, {-half, -half}, {half, -half}};
    for (const auto &c : corners)
        b.Float(c[0]).Float(c[1]).Float(0).Float(0).Float(0).Float(-1).Byte(0xFF).Byte(0xFF).Byte(0xFF).Byte(0x80)
            .Float(0).Float(0);
    b.Int(0).Int(1).Int(5).Int(6);
    for (int index : {0, 1, 2, 2, 1, 3})
        b.Byte(index).Byte(0);
    b.Int(0).Int(0);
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

// A vertex as the exporter gives it: place, normal, colour (red first, 128
// full), texture coordinates.
struct SourceVertex {
    KHVEC pos, normal;
    unsigned char rgba[4];
    float u, v;
};

// One geom of the vertices and a triangle list over them, unskinned.
inline std::string MeshGeom(int material, const std::vector<SourceVertex> &vertices, const std::vector<int> &triangles)
{
    Bytes b;
    b.Int(material).Int((int)vertices.size());
    // The file stores a colour blue first.
    for (const SourceVertex &v : vertices)
        b.Float(v.pos.x).Float(v.pos.y).Float(v.pos.z).Float(v.normal.x).Float(v.normal.y).Float(v.normal.z)
            .Byte(v.rgba[2]).Byte(v.rgba[1]).Byte(v.rgba[0]).Byte(v.rgba[3]).Float(v.u).Float(v.v);
    b.Int(0).Int(1).Int(5).Int((int)triangles.size());
    for (int index : triangles)
        b.Byte(index & 0xFF).Byte(index >> 8);
    b.Int(0).Int(0);
    return b.data;
}

// The six faces of the box from lo to hi, each facing out, appended to a
// mesh; the faces' texture coordinates run 0 to 1.
inline void AddBox(std::vector<SourceVertex> *vertices, std::vector<int> *triangles, KHVEC lo, KHVEC hi,
                   const unsigned char (&rgba)[4])
{
    // Per face: its normal and corners a, b, c, d with (b - a) x (c - a)
    // along the normal; drawn as a, b, c and c, b, d.
    const float x[2] = {lo.x, hi.x}, y[2] = {lo.y, hi.y}, z[2] = {lo.z, hi.z};
    struct Face {
        KHVEC normal;
        int corners[4][3]; // x, y, z picks
    };
    static const Face faces[6] = {
        {{0, 0, -1}, {{0, 1, 0}, {1, 1, 0}, {0, 0, 0}, {1, 0, 0}}}, {{0, 0, 1}, {{1, 1, 1}, {0, 1, 1}, {1, 0, 1}, {0, 0, 1}}},
        {{-1, 0, 0}, {{0, 1, 1}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}}, {{1, 0, 0}, {{1, 1, 0}, {1, 1, 1}, {1, 0, 0}, {1, 0, 1}}},
        {{0, 1, 0}, {{0, 1, 1}, {1, 1, 1}, {0, 1, 0}, {1, 1, 0}}}, {{0, -1, 0}, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}},
    };
    for (const Face &face : faces) {
        int first = (int)vertices->size();
        for (int k = 0; k < 4; k++) {
            const int *c = face.corners[k];
            vertices->push_back({{x[c[0]], y[c[1]], z[c[2]]}, face.normal, {rgba[0], rgba[1], rgba[2], rgba[3]},
                                 (float)(k & 1), (float)(k >> 1)});
        }
        for (int k : {0, 1, 2, 2, 1, 3})
            triangles->push_back(first + k);
    }
}

// A named object: one geom def, placed by its transform.
struct NamedObject {
    std::string name;
    KHVEC pos;
    std::string geom_def; // GeomDef
};

// Each object a mesh under a transform to its place, all on one material
// set; the converter makes object k instance k and special k, its name
// lower-cased.
inline std::string NamedObjectsScene(const std::string &materials, const std::vector<NamedObject> &objects)
{
    std::vector<std::string> names, placed, defs;
    for (size_t k = 0; k < objects.size(); k++) {
        names.push_back(objects[k].name);
        defs.push_back(objects[k].geom_def);
        std::string mesh = Node("NM00", Bytes().Int((int)k).data, 100 + (unsigned)k, (int)k + 1);
        const KHVEC &at = objects[k].pos;
        std::string place = Block("NTD0", Matrix(at.x, at.y, at.z) + Bytes().Int(0).data);
        placed.push_back(Node("NT00", place, 200 + (unsigned)k, 0, {mesh}));
    }
    std::string root = Node("NN00", "", 0, 0, placed);
    return SourceScene(materials + NameSet(names) + GeomSet(defs) + Block("NNR0", root));
}

// ---- model files: HGOF blocks around an HGO0 body

inline std::string NameTable(const std::string &names) { return Block("NTBL", Bytes().Int((int)names.size()).data + names); }

inline std::string TextureSet(int count)
{
    Bytes b;
    b.data = Block("TSH0", Bytes().Int(count).data);
    for (int i = 0; i < count; i++) {
        std::string texels(16 * 16 * 4, (char)(0x40 + 0x20 * i));
        b.data += Block("TXM0", Bytes().Int(3).Int(16).Int(16).Int(0).data + texels);
    }
    return Block("TST0", b.data);
}

// A joint: flags, rest and inverse bind translations, identity orient,
// no pivot, its parent and name reference (offset + 1, 0 none).
struct HgoJoint {
    KHVEC rest;
    KHVEC inv_bind;
    int parent;
    int name;
    int flags;
};

inline std::string JointRecord(const HgoJoint &j)
{
    return Bytes().Byte(j.flags).data + Matrix(j.rest.x, j.rest.y, j.rest.z) +
           Matrix(j.inv_bind.x, j.inv_bind.y, j.inv_bind.z) + Matrix(0, 0, 0) +
           Bytes().Float(0).Float(0).Float(0).Byte(j.parent).Int(j.name).data;
}

// A geometry object as the source scenes store one: one part of geoms.
inline std::string ObjectRecord(const std::vector<std::string> &geoms) { return GeomDef(geoms); }

// A layer: name reference; rigid entries by joint (empty: no table);
// skin; rigid2; skin2 (empty strings: none).
struct HgoLayer {
    int name;
    std::vector<std::string> rigid;
    std::string skin;
    std::vector<std::string> rigid2;
    std::string skin2;
};

inline std::string LayerRecord(const HgoLayer &layer)
{
    Bytes b;
    b.Int(layer.name);
    auto rigid = [&](const std::vector<std::string> &entries) {
        b.Byte(!entries.empty());
        for (const std::string &entry : entries) {
            b.Byte(!entry.empty());
            b.data += entry;
        }
    };
    auto skin = [&](const std::string &object) {
        b.Byte(!object.empty());
        b.data += object;
    };
    rigid(layer.rigid);
    skin(layer.skin);
    rigid(layer.rigid2);
    skin(layer.skin2);
    return b.data;
}

inline std::string PointRecord(int joint, float x, float y, float z, int name)
{
    return Bytes().Byte(joint).data + Matrix(x, y, z) + Bytes().Int(name).data;
}

// A mesh of one triangle: its polygon header and three points, the first
// point's word holding the polygon count.
inline std::string ShadowMesh(void)
{
    Bytes b;
    b.Int(1).Float(0).Float(0).Float(1).Int(3);
    b.Int(3);
    for (int i = 0; i < 3; i++)
        b.Float((float)i).Float(1).Float(0).Int(i == 0 ? 1 : 0);
    return b.data;
}

inline std::string ShadowRecord(int ellipsoids, int cylinders, int meshes, int joint)
{
    Bytes b;
    b.Byte(ellipsoids);
    for (int i = 0; i < ellipsoids; i++)
        for (int f = 0; f < 12; f++)
            b.Float((float)(i + f));
    b.Byte(cylinders);
    for (int i = 0; i < cylinders; i++)
        for (int f = 0; f < 16; f++)
            b.Float((float)(i + f));
    b.Byte(meshes);
    for (int i = 0; i < meshes; i++)
        b.data += ShadowMesh();
    b.Byte(joint);
    return b.data;
}

struct HgoBody {
    std::vector<HgoJoint> joints;
    std::vector<int> joint_map;
    std::vector<int> poi_map;
    std::vector<HgoLayer> layers;
    std::vector<std::string> points;
    std::vector<std::string> shadows;
    std::vector<float> bounds = {2, 1, -1, -2, -3, 1, 2, 3, 0, 4, 0.5f};
};

inline std::string HgoBodyBytes(const HgoBody &body)
{
    Bytes b;
    b.Byte((int)body.joints.size());
    if (!body.joints.empty()) {
        for (const HgoJoint &joint : body.joints)
            b.data += JointRecord(joint);
        b.Byte((int)body.joint_map.size());
        for (int id : body.joint_map)
            b.Byte(id);
        b.Byte((int)body.poi_map.size());
        for (int id : body.poi_map)
            b.Byte(id);
        b.Byte((int)body.layers.size());
        for (const HgoLayer &layer : body.layers)
            b.data += LayerRecord(layer);
        b.Byte((int)body.points.size());
        for (const std::string &point : body.points)
            b.data += point;
        b.Byte((int)body.shadows.size());
        for (const std::string &shadow : body.shadows)
            b.data += shadow;
    }
    for (float f : body.bounds)
        b.Float(f);
    return b.data;
}

inline std::string HgoBlock(const HgoBody &body) { return Block("HGO0", HgoBodyBytes(body)); }

// COLL: one entry of value 7 whose data word is 0xC011DA7A, both reached
// through self-relative words.
inline std::string CollideBlock(void) { return Block("COLL", Bytes().Int(1).Int(4).Int(7).Int(4).Int((int)0xC011DA7A).data); }

inline std::string ModelFile(const std::string &blocks) { return Block("HGOF", blocks); }

inline std::string InstanceRecord(float x, int object, int marker, unsigned int flags = KHINSTANCE_ENABLED)
{
    return Matrix(x, 0, 0) + Bytes().Int(object).Int((int)flags).Int(marker).Int(0).data;
}

// An animated instance's record (KHINSTANIM): its matrix filled by the
// reader, at frame 1.
inline std::string InstAnimRecord(float speed, unsigned int flags, int anim_index)
{
    Bytes b;
    b.data.assign(64, '\0');
    b.Float(speed).Float(0).Float(0).Float(1.0f).Int((int)flags).Int(0).Int(0).Byte(anim_index).Byte(0).Byte(0).Byte(0);
    return b.data;
}

// The records of the instances whose marker is set, in instance order.
inline std::string InstAnimBlock(const std::vector<std::string> &records)
{
    Bytes b;
    b.Int((int)records.size()).Int(0);
    for (const std::string &record : records)
        b.data += record;
    return Block("IABL", b.data);
}

// A game scene source's animation library: each slot an animation stream
// (KhAnimDataWrite's bytes), empty for none.
inline std::string SourceAnimLibrary(const std::vector<std::string> &streams)
{
    Bytes b;
    b.Byte((int)streams.size());
    for (const std::string &stream : streams)
        b.Byte(!stream.empty()).data += stream;
    return Block("ALIB", b.data);
}

// ---- cut scenes

struct CutCamera {
    int slot;
    float x, y, z;
};

inline std::string CameraBlock(const std::vector<CutCamera> &cameras, const std::string &anim_stream,
                               const std::vector<float> &cut_times, const std::vector<int> &cut_slots)
{
    Bytes b;
    b.Byte((int)cameras.size());
    if (cameras.empty())
        return Block("CAME", b.data);
    for (const CutCamera &camera : cameras)
        b.data += Bytes().Byte(camera.slot).data + Matrix(camera.x, camera.y, camera.z);
    b.data += anim_stream;
    b.Byte((int)cut_times.size());
    for (float t : cut_times)
        b.Float(t);
    for (int slot : cut_slots)
        b.Byte(slot);
    return Block("CAME", b.data);
}

struct CutActor {
    int character;
    float x;
    std::string anim;        // a stream, or empty for none
    std::string weight_anim; // likewise
};

// Characters as HGO0 blocks (empty: absent), then the actors.
inline std::string CharacterBlock(const std::vector<std::string> &characters, const std::vector<CutActor> &actors)
{
    Bytes b;
    b.Int((int)characters.size());
    for (const std::string &character : characters)
        b.Int(0).Byte(!character.empty()).data += character;
    b.Int((int)actors.size());
    for (const CutActor &actor : actors) {
        b.Int(actor.character).data += Matrix(actor.x, 0, 0);
        b.Byte(!actor.anim.empty()).data += actor.anim;
        b.Byte(!actor.weight_anim.empty()).data += actor.weight_anim;
    }
    return Block("CSCH", b.data);
}

// Instances with their flags; no animation records follow.
inline std::string CutInstances(const std::vector<unsigned int> &flags)
{
    Bytes b;
    b.Int((int)flags.size());
    for (size_t i = 0; i < flags.size(); i++)
        b.data += InstanceRecord((float)i, 0, 0, flags[i]);
    b.Int(0);
    return Block("INST", b.data);
}

inline std::string CutSceneFile(float duration, const std::string &blocks)
{
    return Block("CUTS", Bytes().Float(duration).data + blocks);
}
