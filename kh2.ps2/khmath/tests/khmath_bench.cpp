// Matrix products, batch transforms through the vector-unit forms against the
// plain loops they stand for, and the table arctangent.
#include "khmath/khmtxvu0.h"
#include "khmath/khtrig.h"
#include "khmath/khvecvu0.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

// Times matrix products, point transforms and the arctangent on fixed-seed random inputs. The
// benchmark bodies for products and transforms are templates over the function to time, so the
// forms compared run the same loop on the same data. Inputs are built before the timed loop, and
// batch results are reported per item, which makes a loop of single calls comparable with one
// batch call.
enum { MATRICES = 64, POINTS = 1024 };

static KHMTX RandomMatrix(std::mt19937 &engine)
{
    std::uniform_real_distribution<float> value(-2, 2);
    KHMTX m;
    // All sixteen elements are random, the fourth column too, so the matrices are not affine.
    for (auto &row : m.m)
        for (float &element : row)
            element = value(engine);
    return m;
}

template <void (*Multiply)(KHMTX *, const KHMTX *, const KHMTX *)> static void BM_MatrixProduct(benchmark::State &state)
{
    std::mt19937 engine(3);
    // Both operands come from one engine in turn, so they differ from each other but repeat from
    // run to run.
    KHMTX a = RandomMatrix(engine), b = RandomMatrix(engine), d;
    for (auto _ : state) {
        Multiply(&d, &a, &b);
        // Without these two calls the optimiser could drop a product whose result is never read.
        benchmark::DoNotOptimize(d);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MatrixProduct<KhMtxMul>)->Name("KhMtxMul");
BENCHMARK(BM_MatrixProduct<KhMtxMulH>)->Name("KhMtxMulH");
BENCHMARK(BM_MatrixProduct<KhMtxMulVU0>)->Name("KhMtxMulVU0");

struct MatrixBatch {
    // The inputs a and b and the results d; the loops index them up to MATRICES unchecked, so all
    // three must have that size.
    std::vector<KHMTX> a, b, d;
};

static void KhMtxMulHLoop(MatrixBatch &batch)
{
    for (int k = 0; k < MATRICES; k++)
        KhMtxMulH(&batch.d[k], &batch.a[k], &batch.b[k]);
}

static void KhMtxMulArrayVU0Batch(MatrixBatch &batch)
{
    KhMtxMulArrayVU0(batch.d.data(), batch.a.data(), batch.b.data(), MATRICES);
}

template <void (*Multiply)(MatrixBatch &)> static void BM_MatrixBatch(benchmark::State &state)
{
    std::mt19937 engine(3);
    MatrixBatch batch{std::vector<KHMTX>(MATRICES), std::vector<KHMTX>(MATRICES), std::vector<KHMTX>(MATRICES)};
    for (int k = 0; k < MATRICES; k++)
        batch.a[k] = RandomMatrix(engine), batch.b[k] = RandomMatrix(engine);
    for (auto _ : state) {
        Multiply(batch);
        benchmark::ClobberMemory();
    }
    // One iteration handles 64 matrices, so the rate is per matrix.
    state.SetItemsProcessed(state.iterations() * MATRICES);
}
BENCHMARK(BM_MatrixBatch<KhMtxMulHLoop>)->Name("KhMtxMulH loop");
BENCHMARK(BM_MatrixBatch<KhMtxMulArrayVU0Batch>)->Name("KhMtxMulArrayVU0");

// Points as quadwords with w = 1 and one matrix.
struct PointBatch {
    KHMTX m;
    std::vector<KHVEC4> in, out;
};

static void KhVec4MtxTransformLoop(PointBatch &batch)
{
    for (int k = 0; k < POINTS; k++)
        KhVec4MtxTransform(&batch.out[k], &batch.in[k], &batch.m);
}

static void KhVecMtxTransformVU0NSBatch(PointBatch &batch)
{
    // Output comes before input in the record. Both strides are the 16 bytes of a KHVEC4, so the
    // points lie end to end as in the plain loop.
    KHVU0BATCH record = {batch.out.data(), batch.in.data(), &batch.m, POINTS, sizeof(KHVEC4), sizeof(KHVEC4)};
    KhVecMtxTransformVU0NS(&record);
}

static void KhVec4MtxTransformHLoop(PointBatch &batch)
{
    for (int k = 0; k < POINTS; k++)
        KhVec4MtxTransformH(&batch.out[k], &batch.in[k], &batch.m);
}

static void KhVec4MtxTransformVU0NBatch(PointBatch &batch)
{
    KhVec4MtxTransformVU0N(batch.out.data(), batch.in.data(), &batch.m, POINTS);
}

static PointBatch RandomPoints()
{
    std::mt19937 engine(5);
    std::uniform_real_distribution<float> value(-100, 100);
    // The matrix is drawn before the points, so changing how many values it takes changes every
    // point as well.
    PointBatch batch{RandomMatrix(engine), std::vector<KHVEC4>(POINTS), std::vector<KHVEC4>(POINTS)};
    for (KHVEC4 &p : batch.in)
        p = {value(engine), value(engine), value(engine), 1};
    return batch;
}

template <void (*Transform)(PointBatch &)> static void BM_PointBatch(benchmark::State &state)
{
    PointBatch batch = RandomPoints();
    for (auto _ : state) {
        Transform(batch);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * POINTS);
}
// A point with w taken as 1, all four lanes out.
BENCHMARK(BM_PointBatch<KhVec4MtxTransformLoop>)->Name("KhVec4MtxTransform loop");
BENCHMARK(BM_PointBatch<KhVecMtxTransformVU0NSBatch>)->Name("KhVecMtxTransformVU0NS");
// A quadword with its own w.
BENCHMARK(BM_PointBatch<KhVec4MtxTransformHLoop>)->Name("KhVec4MtxTransformH loop");
BENCHMARK(BM_PointBatch<KhVec4MtxTransformVU0NBatch>)->Name("KhVec4MtxTransformVU0N");

static void BM_KhAtan2D(benchmark::State &state)
{
    // Only x and z of the points serve, as directions on both sides of each axis.
    const PointBatch directions = RandomPoints();
    for (auto _ : state) {
        // Summing keeps every call live. Even 1024 results of 49152 add up to about 50 million,
        // well inside an int.
        int sum = 0;
        for (const KHVEC4 &d : directions.in)
            sum += KhAtan2D(d.x, d.z);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * POINTS);
}
BENCHMARK(BM_KhAtan2D)->Name("KhAtan2D");
