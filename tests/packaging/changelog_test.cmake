# SPDX-License-Identifier: MIT
# What cmake/Changelog.cmake makes of a changelog: the newest entry's upstream version, its
# date and that day's SOURCE_DATE_EPOCH, and every entry as an AppStream release with its
# items, continued lines joined and XML characters escaped. Run with cmake -P; SOURCE_DIR is
# the project's root, WORK_DIR a folder for the sample changelog.
include(${SOURCE_DIR}/cmake/Changelog.cmake)

function(expect_equal what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(FATAL_ERROR "${what}: got\n${actual}\nexpected\n${expected}")
  endif()
endfunction()

# Days across leap days, a century that is no leap year, and the first day.
foreach(case "1970;1;1;0" "2000;2;29;11016" "2024;3;1;19783" "2026;12;14;20801" "2100;3;1;47541")
  list(GET case 0 year)
  list(GET case 1 month)
  list(GET case 2 day)
  list(GET case 3 expected)
  velmora_days_since_1970(${year} ${month} ${day} days)
  expect_equal("days to ${year}-${month}-${day}" "${days}" "${expected}")
endforeach()

file(WRITE ${WORK_DIR}/changelog [[
velmora (1:2.0-3) unstable; urgency=medium

  * Ads given as <patterns> & more.
  * A note that goes on
    over two lines.

 -- The Velmora authors <velmora@tarnwick.example.invalid>  Sat, 02 Mar 2024 10:00:00 +0800

velmora (1.03) unstable; urgency=low

  * First release.

 -- The Velmora authors <velmora@tarnwick.example.invalid>  Mon, 14 Dec 2026 02:00:00 +0000
]])
velmora_read_changelog(FILE ${WORK_DIR}/changelog VERSION version RELEASES releases DATE date EPOCH epoch)
expect_equal("version" "${version}" "2.0")
expect_equal("date" "${date}" "2024-03-02")
expect_equal("epoch" "${epoch}" "1709337600")
expect_equal("releases" "${releases}" [[
    <release version="2.0" date="2024-03-02">
      <description>
        <ul>
          <li>Ads given as &lt;patterns&gt; &amp; more.</li>
          <li>A note that goes on over two lines.</li>
        </ul>
      </description>
    </release>
    <release version="1.03" date="2026-12-14">
      <description>
        <ul>
          <li>First release.</li>
        </ul>
      </description>
    </release>]])
