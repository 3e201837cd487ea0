# Sourced by the speech test scripts.
# Word errors of the second text against the first.
word_errors() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    n = split(tolower(a), x, " "); m = split(tolower(b), y, " ")
    for (j = 0; j <= m; j++) d[0, j] = j
    for (i = 1; i <= n; i++) {
      d[i, 0] = i
      for (j = 1; j <= m; j++) {
        c = d[i - 1, j - 1] + (x[i] != y[j])
        if (d[i - 1, j] + 1 < c) c = d[i - 1, j] + 1
        if (d[i, j - 1] + 1 < c) c = d[i, j - 1] + 1
        d[i, j] = c
      }
    }
    print d[n, m]
  }'
}
