# Reads the benchmarks' rows (id, what, ours, floor, ratio, goal, met; tab-separated, one line per
# row and round) and prints one markdown line per row in the order the rows first came: the round
# whose ratio is the median of the rounds, and every round's ratio. A row is its id with what it
# measures, since two programs may print the same id for different things. A row without a
# numeric ratio (not measured) shows its first round.
{
    id = $1 "\t" $2
    if (!(id in count)) {
        order[++ids] = id
    }
    n = ++count[id]
    line[id, n] = $0
    ratio[id, n] = ($5 ~ /^[0-9.]+/) ? $5 + 0 : -1
    shown[id] = shown[id] (n > 1 ? " / " : "") $5
}
END {
    for (i = 1; i <= ids; ++i) {
        id = order[i]
        pick = median_round(id, count[id])
        split(line[id, pick], f, "\t")
        printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n", f[1], f[2], f[3], f[4], f[5], f[6],
               f[7], shown[id]
    }
}
# The round whose ratio is the median (the lower middle one for an even count); the first round
# when no round has a ratio.
function median_round(id, n,    k, j, sorted, tmp, numeric, target) {
    numeric = 0
    for (k = 1; k <= n; ++k) {
        if (ratio[id, k] >= 0) {
            sorted[++numeric] = k
        }
    }
    if (numeric == 0) {
        return 1
    }
    for (k = 2; k <= numeric; ++k) {
        for (j = k; j > 1 && ratio[id, sorted[j - 1]] > ratio[id, sorted[j]]; --j) {
            tmp = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = tmp
        }
    }
    target = int((numeric + 1) / 2)
    return sorted[target]
}
