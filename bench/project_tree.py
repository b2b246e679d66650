"""The generated web project that the benchmarks pack and push.

About 8,300 included files and 150 MB: TypeScript sources built from a
shared vocabulary, and images of random bytes, which do not compress (62 MB,
over a third of the bytes); plus node_modules, .git and dist, which the
archive leaves out. The same seed gives the same tree.
"""

import os
import random


def words(rng, count):
    syllables = ["ba", "co", "de", "fi", "ga", "hu", "ji", "ka", "lo", "me",
                 "nu", "pa", "qui", "ro", "sa", "te", "vi", "wo", "xa", "zu"]
    return ["".join(rng.choice(syllables) for _ in range(rng.randint(2, 4)))
            for _ in range(count)]


def source_lines(rng, count):
    vocab = words(rng, 3000)
    types = ["string", "number", "boolean", "Props", "Request", "Response",
             "User", "Session", "Record<string, unknown>", "Promise<void>"]
    templates = [
        "{i}const {a} = {b}({c}, {d});",
        "{i}let {a}: {T} = {b}.{c};",
        "import {{ {a}, {b} }} from \"./{c}/{d}\";",
        "export function {a}({b}: {T}, {c}?: {T}): {T} {{",
        "{i}return {a}.{b}({c}).{d}();",
        "{i}if ({a} === {b}) {{",
        "{i}}}",
        "{i}// {a} {b} the {c} when {d} is not set",
        "{i}await {a}.{b}({{ {c}: {d}, {a}: true }});",
        "{i}{a}.push({{ id: {b}.id, name: \"{c} {d}\" }});",
        "",
        "{i}throw new Error(\"{a} failed: \" + {b});",
        "export default class {a} extends {b} {{",
        "{i}for (const {a} of {b}.{c}) {{",
    ]
    lines = []
    for _ in range(count):
        t = rng.choice(templates)
        lines.append(t.format(i="  " * rng.randint(0, 4), a=rng.choice(vocab),
                              b=rng.choice(vocab), c=rng.choice(vocab),
                              d=rng.choice(vocab), T=rng.choice(types)) + "\n")
    return lines


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def source_file(rng, pool, size):
    # Files reuse a neighbourhood of the pool, as modules share their names.
    start = rng.randrange(len(pool) - 400)
    local = pool[start:start + 400]
    out, n = [], 0
    while n < size:
        line = rng.choice(local) if rng.random() < 0.7 else rng.choice(pool)
        out.append(line)
        n += len(line)
    return "".join(out).encode()


def generate(tree, assets=True):
    """Writes the project under `tree`; without `assets`, the sources alone.
    Returns the number of included files and their bytes."""
    rng = random.Random(20240601)
    pool = source_lines(rng, 60000)
    dirs = ["src/" + d for d in words(rng, 60)] + \
        ["app/" + d for d in words(rng, 40)] + ["lib", "scripts", "docs"]
    stats = {"files": 0, "bytes": 0}

    def add(path, data):
        write(os.path.join(tree, path), data)
        stats["files"] += 1
        stats["bytes"] += len(data)

    for i in range(8000):
        size = min(int(rng.lognormvariate(8.9, 0.9)), 200_000)
        add(f"{rng.choice(dirs)}/m{i}.ts", source_file(rng, pool, size))
    for i in range(300):
        size = rng.randint(60_000, 340_000)
        if assets:
            add(f"public/assets/img{i}.png", rng.randbytes(size))
    add("package.json", b'{"name": "bench", "version": "1.0.0"}\n')

    # What the archive leaves out.
    for i in range(3000):
        write(f"{tree}/node_modules/pkg{i % 300}/lib/f{i}.js",
              source_file(rng, pool, rng.randint(1000, 20000)))
    for i in range(400):
        write(f"{tree}/.git/objects/{i % 256:02x}/{i:038x}",
              rng.randbytes(rng.randint(1000, 60000)))
    for i in range(50):
        write(f"{tree}/dist/chunk{i}.js",
              source_file(rng, pool, rng.randint(10000, 200000)))
    write(f"{tree}/.env", b"SECRET=1\n")
    write(f"{tree}/npm-debug.log", b"log\n")
    return stats
