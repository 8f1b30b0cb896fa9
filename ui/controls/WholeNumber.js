// The whole number a value label shows: halves away from zero (Math.round
// takes -41.5 to -41), "-0" as "0", no decimals or grouping.
.pragma library

function text(value) {
    const whole = value < 0 ? -Math.round(-value) : Math.round(value)
    return String(whole === 0 ? 0 : whole)
}
