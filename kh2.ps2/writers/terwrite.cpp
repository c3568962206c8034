/*
 * Turns descriptions of terrain pieces, wall splines and raw data into the bytes of a collision
 * file. TerFileBytes sends each record through TerPayload for its body and TerDirRecordBytes for
 * its directory entry, then TerFileFromParts joins bodies and directory behind a leading offset.
 * Sizes and that offset count 2-byte units, so TerPayload pads its result to an even length.
 */
#include "writers/terwrite.h"

#include <utility>

#include <cstring>

// Copies the value as it lies in memory, so the casts at the calls fix the field widths in the
// file.
template <typename T> static void Put(std::string &out, const T &value)
{
    out.append((const char *)&value, sizeof value);
}

TerRecordDesc TerPiece(std::vector<TerPolyDesc> polys, KHVEC pos, int type)
{
    TerRecordDesc r;
    r.type = type;
    r.pos = pos;
    r.lists = {polys};
    return r;
}

TerPolyDesc TerFloorQuad(float x0, float z0, float x1, float z1, float y)
{
    TerPolyDesc poly;
    poly.v[0] = {x0, y, z0};
    poly.v[1] = {x0, y, z1};
    poly.v[2] = {x1, y, z0};
    poly.v[3] = {x1, y, z1};
    return poly;
}

static KHVEC UnitNormal(const KHVEC &a, const KHVEC &b, const KHVEC &c)
{
    KHVEC n;
    KhVecCrossRel(&n, &a, &b, &c);
    KhVecNorm(&n, &n);
    return n;
}

void TerPolyNormals(const TerPolyDesc &poly, KHVEC norm[2])
{
    norm[0] = UnitNormal(poly.v[0], poly.v[1], poly.v[2]);
    // Corners 3, 2, 1 run the same way round as 0, 1, 2, so a flat quad gets the same normal
    // twice. A triangle has no second half and carries the mark there.
    norm[1] = poly.triangle ? KHVEC{0, TERRPOLY_TRIANGLE_MARK, 0} : UnitNormal(poly.v[3], poly.v[2], poly.v[1]);
}

TerPolyDesc TerWallQuad(float x0, float z0, float x1, float z1, float y0, float y1, float nx, float nz)
{
    TerPolyDesc q;
    q.v[0] = {x0, y0, z0}, q.v[1] = {x0, y1, z0}, q.v[2] = {x1, y0, z1}, q.v[3] = {x1, y1, z1};
    KHVEC n[2];
    TerPolyNormals(q, n);
    // The wall is upright, so x and z are enough to compare. Swapping corners 1 and 2 reverses the
    // winding but keeps the outline; a product of 0 leaves the order alone.
    if (n[0].x * nx + n[0].z * nz < 0)
        std::swap(q.v[1], q.v[2]);
    return q;
}

static TerrainPoly PolyRecord(const TerPolyDesc &desc)
{
    TerrainPoly poly;
    // Put writes the whole struct, so nothing left unassigned below may hold stray stack bytes.
    memset(&poly, 0, sizeof poly);
    int corners = desc.triangle ? 3 : 4;
    poly.minx = poly.maxx = desc.v[0].x;
    poly.miny = poly.maxy = desc.v[0].y;
    poly.minz = poly.maxz = desc.v[0].z;
    for (int i = 0; i < 4; i++) {
        // A triangle's fourth slot repeats corner 2, and its own v[3] stays out of the box.
        poly.v[i] = desc.v[i < corners ? i : 2];
        if (i >= corners)
            continue;
        const KHVEC &v = desc.v[i];
        poly.minx = std::min(poly.minx, v.x), poly.maxx = std::max(poly.maxx, v.x);
        poly.miny = std::min(poly.miny, v.y), poly.maxy = std::max(poly.maxy, v.y);
        poly.minz = std::min(poly.minz, v.z), poly.maxz = std::max(poly.maxz, v.z);
    }
    TerPolyNormals(desc, poly.norm);
    poly.surface = desc.surface;
    poly.layers = desc.layers;
    return poly;
}

std::string TerPayload(const TerRecordDesc &record)
{
    std::string out;
    if (record.use_raw || record.type == TER_CHARDATA) {
        out = record.raw;
    } else if (record.type == TER_WALL) {
        Put(out, (unsigned int)0x12345678);
        Put(out, (unsigned short)record.points.size());
        Put(out, (unsigned short)0);
        for (const KHVEC &p : record.points)
            Put(out, p);
    } else if (record.type == TER_STATIC || record.type == TER_PLATFORM) {
        short marker = 0;
        for (const auto &list : record.lists) {
            std::vector<TerrainPoly> polys;
            for (const TerPolyDesc &desc : list)
                polys.push_back(PolyRecord(desc));
            // Lists are numbered from 0 and the -1 after the last one ends the chain. An empty
            // list keeps zero extents.
            TerrainPolyList header = {marker++, (short)polys.size(), 0, 0, 0, 0};
            if (!polys.empty()) {
                header.minx = polys[0].minx, header.maxx = polys[0].maxx;
                header.minz = polys[0].minz, header.maxz = polys[0].maxz;
            }
            for (const TerrainPoly &p : polys) {
                header.minx = std::min(header.minx, p.minx), header.maxx = std::max(header.maxx, p.maxx);
                header.minz = std::min(header.minz, p.minz), header.maxz = std::max(header.maxz, p.maxz);
            }
            Put(out, header);
            for (const TerrainPoly &p : polys)
                Put(out, p);
        }
        Put(out, (short)-1);
        Put(out, (short)0);
    }
    // 7 raw bytes become 8, which the directory records as 4 units.
    if (out.size() % 2)
        out += '\0';
    return out;
}

std::string TerDirRecordBytes(int word0, unsigned int size_units, const TerRecordDesc &record)
{
    std::string out;
    Put(out, word0);
    Put(out, size_units);
    Put(out, record.pos);
    Put(out, (short)record.type);
    Put(out, record.inst);
    out.append(20, '\0');
    Put(out, record.flags);
    out.append(4, '\0');
    return out;
}

std::string TerFileFromParts(const std::vector<std::string> &payloads, const std::string &directory)
{
    std::string body;
    for (const std::string &p : payloads)
        body += p;
    std::string out;
    // The offset counts its own 4 bytes: payloads of 10 and 6 bytes give (4 + 16) / 2 = 10, so the
    // directory starts at byte 20.
    Put(out, (unsigned int)((4 + body.size()) / 2));
    return out + body + directory;
}

std::string TerFileBytes(const std::vector<TerRecordDesc> &records, int line_count)
{
    std::vector<std::string> payloads;
    std::string directory;
    for (size_t i = 0; i < records.size(); i++) {
        payloads.push_back(TerPayload(records[i]));
        // Record 0 carries the record count, record 1 the line count, later ones 0.
        int word0 = i == 0 ? (int)records.size() : i == 1 ? line_count : 0;
        directory += TerDirRecordBytes(word0, (unsigned int)payloads.back().size() / 2, records[i]);
    }
    if (records.empty()) {
        TerRecordDesc none;
        none.type = TER_RECORD_NONE;
        directory = TerDirRecordBytes(0, 0, none);
    }
    return TerFileFromParts(payloads, directory);
}
