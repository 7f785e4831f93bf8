local function run()
    local words = {}
    for i = 0, 499999 do words[#words + 1] = "w" .. i % 1000 end
    local text = table.concat(words, " ")
    local total = 0
    for round = 1, 4 do
        local parts = {}
        for word in string.gmatch(text, "[^ ]+") do parts[#parts + 1] = word end
        text = table.concat(parts, " ")
        total = total + #parts + #text
    end
    return total
end
print(run())
