// The servers page's box rules along a row: every child starts at its
// preferred size raised to its minimum; what is left of `avail` (or missing)
// is shared out in equal parts, none going below its minimum, which hands its
// part to the others. Qt 6.4's layouts share by size and have no stretch
// factors, so the page computes its widths here.
.pragma library

function share(preferred, minimum, avail) {
    const sizes = preferred.map((p, i) => Math.max(p, minimum[i]))
    let free = sizes.map((_, i) => i)
    let diff = avail - sizes.reduce((a, b) => a + b, 0)
    while (Math.abs(diff) > 1e-6 && free.length > 0) {
        const each = diff / free.length
        const next = []
        for (const i of free) {
            const size = sizes[i] + each
            if (size < minimum[i]) {
                diff -= minimum[i] - sizes[i]
                sizes[i] = minimum[i]
            } else {
                diff -= each
                sizes[i] = size
                next.push(i)
            }
        }
        if (next.length === free.length) break
        free = next
    }
    return sizes
}

// A row's constraints from its children's: along it, the sum plus 8 between
// them and 8 on each side.
function along(values) {
    return values.reduce((a, b) => a + b, 0) + 8 * (values.length - 1) + 16
}
